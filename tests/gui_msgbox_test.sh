#!/usr/bin/env bash
# The in-game Yes/No message box in the program's real window under Xvfb,
# answered by xdotool: a click on Yes gives 1, on No 0, Esc 0, Return 1, a
# click beside the buttons answers nothing; the frames under the box keep
# running; a key held when the box opens does not answer it; a key press or a
# click whose press and release both fall within one slow frame is still
# taken.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
. "$src/tests/guidemo.sh"
demo_setup
export ZUMR_GUIDEMO_MSGBOX=1
start_demo
require "window appears" $([ -n "$wid" ]; echo $?)

# The tool's output is the log the shared waits read.
log="$out"
results() { log_count '^result '; }
last_result() { grep '^result ' "$out" | tail -n 1; }
box_shown() { # waits until the box opened last has faded in and takes answers
  log_wait '^box shown' "" "$(log_count '^box open')"
}
open_box() { # presses B until the tool opens a box (a press taken by a frame that cannot open one
  # is not the fault looked for here), then waits until the box takes answers
  key_until b '^box open' && box_shown
  check "B opens a box and it fades in" $?
}
wait_result() { # count before: waits for one more result line
  log_wait '^result ' "" $(($1 + 1))
}
slow() { # command [args...]: runs the command while the program stands still, as if in one slow
  # frame: what it sends (a press and its release) is all waiting when the next frame begins
  kill -STOP "$pid"
  "$@"
  kill -CONT "$pid"
}
# The frames under the box: "ptr <pressed> <x> <y> <gliding>" as they take
# the pointer, "tick <frames>" every tenth.
frames_after() { # pressed x y: waits for a frame to take that pointer state, then for two more
  # ticks (what that frame did is done by then)
  local t0=$SECONDS ticks
  until grep '^ptr ' "$out" | tail -n 1 | awk -v p="$1" -v x="$2" -v y="$3" \
    '{ dx = $3 - x; dy = $4 - y; exit !($2 == p && dx * dx <= 1 && dy * dy <= 1) }'; do
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
    sleep 0.1
  done
  ticks="$(grep -c '^tick ' "$out")"
  until [ "$(grep -c '^tick ' "$out")" -ge $((ticks + 2)) ]; do
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
    sleep 0.1
  done
}
# Yes at 0.4, No at 0.6 of the width, both 0.6094 of the height down.
answer() { # what, action..., expected "result callback"
  local what="$1" expect="$2"; shift 2
  open_box
  local n; n="$(results)"
  "$@"
  wait_result "$n"
  local got; got="$(last_result | awk '{print $2, $3}')"
  check "$what gives $expect (got '$(last_result)')" $([ "$got" = "$expect" ]; echo $?)
  local frames; frames="$(last_result | awk '{print $4}')"
  check "$what: the frames under the box ran ($frames)" $([ "${frames:-0}" -gt 0 ]; echo $?)
}
click_at() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

yes_click() { click_at 512 434; }
no_click() { click_at 768 434; }
answer "a click on Yes" "1 1" yes_click
answer "a click on No" "0 0" no_click
answer "Esc" "0 0" xdotool key --window "$wid" Escape
answer "Return" "1 1" xdotool key --window "$wid" Return

# A click beside the buttons answers nothing; the box is drawn over the
# dimmed frame.
open_box
n="$(results)"
click_at 640 434
frames_after 0 640 434
check "the frames took the click and went on" $?
check "a click between the buttons answers nothing" $([ "$(results)" = "$n" ]; echo $?)
snap
panel="$(pixel 420 300)"
check "the panel is drawn light over the frame ($panel)" $(read -r r g b <<<"$panel"; [ "${r:-0}" -gt 150 ] && [ "${b:-0}" -gt 150 ]; echo $?)
yes_click
wait_result "$n"

# Return held while the box opens: nothing until it is pressed again.
xdotool keydown --window "$wid" Return
open_box
n="$(results)"
# The box takes answers; frames run on with the key held.
ticks="$(grep -c '^tick ' "$out")"
for _ in $(seq 600); do [ "$(grep -c '^tick ' "$out")" -ge $((ticks + 2)) ] && break; sleep 0.1; done
check "frames ran under the box with the key held" $([ "$(grep -c '^tick ' "$out")" -ge $((ticks + 2)) ]; echo $?)
check "a key held when the box opens does not answer it" $([ "$(results)" = "$n" ]; echo $?)
xdotool keyup --window "$wid" Return
xdotool key --window "$wid" Return
wait_result "$n"
check "pressed again, it answers 1 (got '$(last_result)')" $(last_result | grep -q '^result 1 1 '; echo $?)

# A press and a release that both come within one frame are taken over two
# frames: B opens the box, a click on Yes answers it.
n="$(log_count '^box open')"
slow xdotool key --window "$wid" b
log_wait '^box open' "" $((n + 1)) && box_shown
check "B pressed and released within one slow frame opens the box" $?
n="$(results)"
slow yes_click
wait_result "$n"
check "a click within one slow frame answers 1 (got '$(last_result)')" $(last_result | grep -q '^result 1 1 '; echo $?)

close_and_wait $pid "$wid"
check "exit code 0 (got $code)" $([ $code -eq 0 ]; echo $?)
[ $failures -eq 0 ] || { echo "--- program output"; tail -n 40 "$out"; }
finish "gui message box"
