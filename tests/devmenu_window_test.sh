#!/usr/bin/env bash
# The developer menu in the program's real window under Xvfb, driven by
# xdotool: with DIP switch 0x80000000 Tab opens it over the game's state,
# clicks on the right half of the "Bloom" row cycle it 1, 2, 0 and the label
# follows, a click on the left half counts down, "Dump Textures" writes the
# texture table to the log, F4 writes a screenshot equal to the window's
# picture, and Tab closes the menu and gives the game state back. Without the
# switch Tab opens nothing.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
start_xvfb || exit 1
new_work_dir
export HOME="$work/home"
export XDG_DATA_HOME="$HOME"
localdir="$HOME/VBQ/ZUMR"
log="$localdir/ZUMR.log.txt"
mkdir -p "$localdir"
printf -- '-f=0\r\n' >"$localdir/ZUMR.cmd.txt"
cd "$src" || exit 1

start() { # options: the tool with its output in $out; sets pid and wid
  out="$work/out.txt"
  : >"$out"
  "$bin/tests/tools/zumr_devmenu" "$@" >"$out" 2>&1 &
  pid=$!
  wid="$(find_window 30)"
}
wait_for() { # pattern: waits up to 60 s for a line of the output
  for _ in $(seq 600); do grep -q "$1" "$out" && return 0; sleep 0.1; done
  return 1
}
wait_count() { # pattern count: waits up to 60 s for that many lines of the output
  for _ in $(seq 600); do [ "$(grep -c "$1" "$out")" -ge "$2" ] && return 0; sleep 0.1; done
  return 1
}
last_label() { grep "^label $1 " "$out" | tail -n 1 | cut -d' ' -f3-; }
key() { xdotool key --window "$wid" "$1"; }
click_at() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
wait_label() { # text: waits up to 60 s for the Bloom row to show it
  for _ in $(seq 600); do [ "$(last_label 32)" = "$1" ] && return 0; sleep 0.1; done
  return 1
}

# Without the switch: Tab is consumed and nothing opens.
start
require "window appears" $([ -n "$wid" ]; echo $?)
wait_for '^state 5$'
key Tab
# The frame that took the key has done its work once the key's release is
# taken (a later frame).
wait_count '^tab 0$' 1
check "the Tab key reached the program" $?
check "without the DIP switch Tab opens nothing" $(! grep -q '^menu 1' "$out"; echo $?)
close_and_wait $pid "$wid"

start -dipsw=80000000
require "window appears with the switch" $([ -n "$wid" ]; echo $?)
wait_for '^state 5$'
key Tab
wait_for '^menu 1$'
require "Tab opens the menu" $?
check "the game state is the menu's (36)" $(grep -q '^state 36$' "$out"; echo $?)
read -r _ vx vy vw rh <<<"$(grep '^view ' "$out" | tail -n 1)"
check "the view lies in the lower-left quarter ($vx $vy $vw $rh)" \
  $([ "${vx:-0}" -eq 8 ] && [ "${vw:-0}" -eq 640 ] && [ "${rh:-0}" -gt 0 ]; echo $?)
check "the game's Bloom row shows 0 ($(last_label 32))" $([ "$(last_label 32)" = "Bloom: 0" ]; echo $?)

# Row 0 is the game's "Bloom", row 1 its "Dump Textures".
right=$(( vx + vw * 3 / 4 )); left=$(( vx + vw / 4 ))
row0=$(( vy + rh / 2 )); row1=$(( vy + rh + rh / 2 ))
seen=""
for want in 1 2 0; do
  click_at "$right" "$row0"
  wait_label "Bloom: $want"
  seen="$seen $(last_label 32 | cut -d' ' -f2)"
done
check "clicks on the right half cycle Bloom 1, 2, 0 (got$seen)" $([ "$seen" = " 1 2 0" ]; echo $?)
click_at "$left" "$row0"
wait_label "Bloom: 2"
check "a click on the left half counts down to 2 ($(last_label 32))" $([ "$(last_label 32)" = "Bloom: 2" ]; echo $?)
click_at "$right" "$row0"
wait_label "Bloom: 0"
check "and on the right half up to 0 again ($(last_label 32))" $?

click_at "$right" "$row1"
for _ in $(seq 600); do grep -q '^Textures (name, dimensions' "$log" 2>/dev/null && break; sleep 0.1; done
check "Dump Textures writes the table's head" $(grep -q '^Textures (name, dimensions, components, size, format, compression):' "$log"; echo $?)
check "and a line per named texture" $(grep -qE '^ +Data/Res/Tex/White, [A-Z]+, +[0-9]+ x +[0-9]+, [0-9], +[0-9]+ bytes, 0x[0-9a-f]{4}, ' "$log"; echo $?)

# F4 over the open menu: the screenshot is the window's picture.
xdotool windowfocus --sync "$wid" 2>/dev/null
key F4
png=""
for _ in $(seq 600); do png="$(ls "$localdir"/*.png 2>/dev/null | head -n 1)"; [ -n "$png" ] && break; sleep 0.1; done
check "F4 writes a screenshot" $([ -n "$png" ]; echo $?)
if [ -n "$png" ]; then
  # The file appears with its first bytes: the picture is read once it is
  # whole (down to its end chunk).
  wait_until pngcheck -q "$png" >/dev/null
  check "the screenshot is a whole PNG" $?
  name="$(basename "$png" .png)"
  check "its name is the time stamp and four random words ($name)" \
    $([[ "$name" =~ ^[0-9]{14}__[0-9a-f]{16}$ ]]; echo $?)
  check "RGBA ($(identify -format '%[channels]' "$png"))" $(identify -format '%[channels]' "$png" | grep -q '^srgba'; echo $?)
  check "alpha 255 everywhere" $([ "$(convert "$png" -format '%[fx:int(255*minima.a+0.5)]' info:)" = 255 ]; echo $?)
  frame_of "$work/window.ppm"
  ae="$(compare -metric AE "$png" "$work/window.ppm" null: 2>&1)"
  check "equal to the window's picture (AE $ae)" $([ "$ae" = 0 ]; echo $?)
  check "the menu is in the picture" $([ "$(convert "$png" -crop "${vw}x${rh}+${vx}+${vy}" -format '%[fx:int(255*maxima.r)]' info:)" -gt 200 ]; echo $?)
fi

key Tab
wait_count '^menu 0$' 2
check "Tab again closes the menu" $?
for _ in $(seq 600); do [ "$(grep '^state ' "$out" | tail -n 1)" = "state 5" ] && break; sleep 0.1; done
check "the game state returns (5)" $([ "$(grep '^state ' "$out" | tail -n 1)" = "state 5" ]; echo $?)

close_and_wait $pid "$wid"
check "exit code 0 (got $code)" $([ $code -eq 0 ]; echo $?)
[ $failures -eq 0 ] || { echo "--- program output"; tail -n 30 "$out"; echo "--- log"; tail -n 30 "$log"; }
finish "devmenu window"
