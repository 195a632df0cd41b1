#!/usr/bin/env bash
# The parts of the system messages that need a display: the message box as a
# player sees and answers it (keys, clicks, closing), and a child process run
# with the main window unmapped, started in its own folder, and ended by a
# close request sent to the hidden window.
set -u
zumr="$1"; src="$2"; bin="$3"
tools="$bin/tests/tools"
. "$src/tests/scriptlib.sh"

start_xvfb || exit 1
unset ZUMR_MSGBOX_ANSWER
new_work_dir

find_box() { # waits up to 60 s for the box window
  local wid=""
  for _ in $(seq 300); do
    wid="$(xdotool search --onlyvisible --class ZUMRMsgBox 2>/dev/null | head -n 1)"
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.2
  done
  return 1
}

wait_result() { # pid, output file: waits up to 60 s and prints the result
  local pid="$1" out="$2"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null; echo "hung"; return; fi
  wait "$pid" 2>/dev/null
  sed -n 's/^result=//p' "$out"
}

# box: icon, buttons, expected result, action (a function taking the window id)
box() {
  local icon="$1" buttons="$2" expect="$3" action="$4" what="$5"
  local out="$work/box.out"
  "$tools/zumr_msgbox" "$icon" "$buttons" "Level 3 could not be loaded.
Try again? 100% %s %n" >"$out" 2>&1 &
  local pid=$!
  local wid
  wid="$(find_box)"
  check "box appears ($what)" $([ -n "$wid" ]; echo $?)
  [ -n "$wid" ] || { kill $pid 2>/dev/null; wait $pid; cat "$out"; return; }
  $action "$wid"
  local got
  got="$(wait_result $pid "$out")"
  check "$what gives $expect (got $got)" $([ "$got" = "$expect" ]; echo $?)
  # A key whose release went to a box already gone stays down in the server;
  # let go of it so the next box starts from a keyboard at rest.
  xdotool keyup Return Escape Tab 2>/dev/null
}

# The box takes keys once it has the input focus: it reads the keys held at
# that moment first (those are not answers) and then takes the focus.
box_ready() { # window id: waits for the box to have the focus
  local t0=$SECONDS
  until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; do
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || { echo "the box never took the focus"; return 1; }
    sleep 0.1
  done
}
# The box goes away on the key press: the release then finds no window.
key_return() { box_ready "$1"; xdotool key --window "$1" Return 2>/dev/null; }
key_escape() { box_ready "$1"; xdotool key --window "$1" Escape 2>/dev/null; }
key_tab_return() { box_ready "$1"; xdotool key --window "$1" Tab Return 2>/dev/null; }
wm_close() { box_ready "$1"; "$tools/zumr_wmclose" "$1"; }
# The buttons sit at the bottom right, 80 pixels wide, 8 apart, 16 from the
# edges, 26 high: the last at W-96..W-16, the one before at W-184..W-104.
click_first() {
  box_ready "$1"
  read -r w h <<<"$(win_size "$1")"
  xdotool mousemove --window "$1" $((w - 144)) $((h - 29)) click 1
}
click_last() {
  box_ready "$1"
  read -r w h <<<"$(win_size "$1")"
  xdotool mousemove --window "$1" $((w - 56)) $((h - 29)) click 1
}
look() { # checks title and drawing, then answers with Return
  box_ready "$1"
  local name
  name="$(xdotool getwindowname "$1")"
  check "the box is titled with the product code (got '$name')" $([ "$name" = "ZUMR" ]; echo $?)
  local colours t0=$SECONDS
  while :; do # drawn on its first expose, which may come after the focus
    colours="$(zumr_frame shot "$1" "$work/box.ppm" 2>/dev/null && convert "$work/box.ppm" -format '%k' info: 2>/dev/null)"
    [ "${colours:-0}" -gt 3 ] || [ $((SECONDS - t0)) -ge "$wait_floor" ] && break
    sleep 0.1
  done
  check "the box is drawn: icon, text and buttons ($colours colours)" $([ "${colours:-0}" -gt 3 ]; echo $?)
  xdotool key --window "$1" Return 2>/dev/null
}

box 2 1 1 key_return "Yes/No, Return on Yes"
box 2 1 0 key_escape "Yes/No, Esc"
box 2 1 0 wm_close "Yes/No, closed by the window manager"
box 0 2 0 key_tab_return "OK/Cancel, Tab to Cancel and Return"
box 0 2 1 click_first "OK/Cancel, click on OK"
box 0 2 0 click_last "OK/Cancel, click on Cancel"
box 3 0 0 click_last "OK box, click on OK"
box 3 0 0 look "OK box"

# Return held down in the game when a box opens does not answer it: the box
# stays until the key is let go and pressed anew (here: Esc).
xdotool keydown Return
"$tools/zumr_msgbox" 2 1 "Held key" >"$work/held.out" 2>&1 &
held_pid=$!
held_wid="$(find_box)"
[ -n "$held_wid" ] && box_ready "$held_wid"
# The box has read the held key and takes keys; the key stays down a second
# longer (its repeats reach the box as presses).
sleep 1
check "a key held from before leaves the box open" $([ -n "$held_wid" ] && kill -0 $held_pid 2>/dev/null; echo $?)
xdotool keyup Return
[ -n "$held_wid" ] && key_escape "$held_wid"
held_got="$(wait_result $held_pid "$work/held.out")"
check "then Esc answers it (got $held_got)" $([ "$held_got" = "0" ]; echo $?)

# A child program while the main window is unmapped.
child="$(mktemp -d "$tools/rp.XXXXXX")"
rel="$(basename "$child")"
at_exit "rm -rf '$child'"
cat >"$child/child.sh" <<'SH'
#!/bin/sh
xwininfo -id "$1" | sed -n 's/.*Map State: *//p' > state.txt
pwd -P > pwd.txt
printf '%s\n' "$2" > arg.txt
exit 3
SH
chmod 755 "$child/child.sh"
out="$("$tools/zumr_runproc" "$rel/child.sh" '"a b;$(id)"' 2>/dev/null)"
echo "$out"
check "the child started and its exit code 3 came back" $(echo "$out" | grep -q 'started=1 code=3 quit=0'; echo $?)
check "the window was mapped before and is mapped again after" \
  $(echo "$out" | grep -q 'before=IsViewable after=IsViewable'; echo $?)
check "the window was unmapped while the child ran (got $(cat "$child/state.txt" 2>/dev/null))" \
  $([ "$(cat "$child/state.txt" 2>/dev/null)" = "IsUnMapped" ]; echo $?)
check "the child ran in its own folder" $([ "$(cat "$child/pwd.txt" 2>/dev/null)" = "$(cd "$child" && pwd -P)" ]; echo $?)
check "the quoted argument arrived as one word" $([ "$(cat "$child/arg.txt" 2>/dev/null)" = 'a b;$(id)' ]; echo $?)

# A close request to the hidden window ends the child and asks to quit.
cat >"$child/sleeper.sh" <<'SH'
#!/bin/sh
echo $$ > pid.txt
echo "$1" > wid.txt
exec sleep 600
SH
chmod 755 "$child/sleeper.sh"
start=$(date +%s)
"$tools/zumr_runproc" "$rel/sleeper.sh" >"$work/close.out" 2>/dev/null &
pid=$!
for _ in $(seq 300); do [ -s "$child/wid.txt" ] && break; sleep 0.2; done
check "the sleeping child started" $([ -s "$child/wid.txt" ]; echo $?)
"$tools/zumr_wmclose" "$(cat "$child/wid.txt")"
for _ in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
if kill -0 $pid 2>/dev/null; then kill $pid; fi
wait $pid 2>/dev/null
elapsed=$(( $(date +%s) - start ))
out="$(cat "$work/close.out")"
echo "$out"
check "the close request ended the child (SIGTERM) and asked to quit" \
  $(echo "$out" | grep -q 'started=1 code=-15 quit=1'; echo $?)
# From before the start: a loaded machine takes its time to start the
# program, but nowhere near the child's ten minutes.
check "it did not wait for the child's 600 s (took ${elapsed} s)" $([ $elapsed -lt 300 ]; echo $?)
check "no sleeping child is left" $(! kill -0 "$(cat "$child/pid.txt")" 2>/dev/null; echo $?)

finish "msgwindow"
