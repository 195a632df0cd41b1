#!/usr/bin/env bash
# A dialog with every widget kind and a 100-row table in the program's real
# window under Xvfb, driven by xdotool: the callback messages (1 on
# activation, 2 with the input bits while a button is held and clicked, 5 and
# 1 when a second dialog opens, 4 on Esc, 5 when it closes), check boxes and
# radio groups seen in screenshots, the progress bar, the table scrolling by
# drags and clamping at both ends, and the selection following taps (the
# selected row's icon at full strength, the others dimmed).
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
. "$src/tests/guidemo.sh"
demo_setup
convert=/usr/bin/convert; [ -x "$convert" ] || convert=convert

# The dialogs and their pictures.
d="$work/dlg"
mkdir -p "$d"
pic() { "$convert" -size "$2" "xc:$3" "PNG32:$d/$1"; }
pic bg.png 1280x720 '#202040'
pic btn.png 200x80 '#00c000'
pic btnp.png 200x80 '#008000'
pic chk.png 40x40 '#c0c0c0'
pic chkon.png 40x40 '#ff8000'
pic radon.png 40x40 '#ff00ff'
pic bar.png 400x30 '#303030'
pic table.png 500x200 '#101010'
pic icon.png 32x32 '#ffffff'
pic panel.png 400x200 '#806000'
cat >"$d/a.ini" <<'EOF'
[Canvas]
Canvas=1280 720
[Dialog]
Bkgd=1 0 0 0 0 0 0 0 1 - bg.png
Button=10 300 100 100 0 0 0 0 1 IDS_OPEN btn.png btnp.png
Check=20 0 100 300 0 0 0 0 1 - chk.png chkon.png
Radio=30 10000000 100 400 0 0 0 0 1 - chk.png radon.png
Radio=31 10000000 100 460 0 0 0 0 1 - chk.png radon.png
Progress=40 0 100 560 0 0 0 0 1 - bar.png
Table=50 0 700 100 0 0 0 0 1 - table.png
EOF
cat >"$d/b.ini" <<'EOF'
[Canvas]
Canvas=1280 720
[Dialog]
Bkgd=60 300 440 260 0 0 0 0 1 IDS_CLOSE panel.png
EOF
export ZUMR_GUIDEMO_DIR="$d"
start_demo
require "window appears" $([ -n "$wid" ]; echo $?)
geom="$(win_size | tr ' ' x)"
check "the window has the design size ($geom)" $([ "$geom" = "1280x720" ]; echo $?)
# Waits until the command succeeds, up to 60 s (a loaded machine draws and
# answers slowly); its status is the command's last one.
wait_true() { # command...
  local t0=$SECONDS
  until "$@"; do
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
    sleep 0.1
  done
}
wait_true grep -q '^ev A 0 1 0' "$out"

events() { grep '^ev ' "$out"; }
table_state() { grep '^table ' "$out" | tail -n 1; }
near() { # "r g b" "r g b": each within 12 (the window may have 16-bit colour)
  local a b
  read -r -a a <<<"$1"; read -r -a b <<<"$2"
  [ ${#a[@]} -eq 3 ] || return 1
  for i in 0 1 2; do local d=$(( a[i] - b[i] )); [ ${d#-} -le 12 ] || return 1; done
}
pixel_is() { # x y "r g b": the window shows that pixel now (that one pixel grabbed; "r g b" in got)
  got="$(zumr_frame spot "$wid" "$1" "$2" 2>/dev/null)"
  near "$got" "$3"
}
expect_pixel() { # what x y "r g b": waits for the window to show it
  wait_true pixel_is "$2" "$3" "$4"
  check "$1 (pixel $2,$3: $got, want $4)" $(near "$got" "$4"; echo $?)
}
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

check "message 1 when the dialog becomes active" $(events | head -n 1 | grep -q '^ev A 0 1 0$'; echo $?)

# The first frames: every widget drawn (waiting for them on a busy machine).
# The first one follows the renderer's start-up, which a loaded machine can
# stretch past a minute, as the program's start.
wait_floor=180 wait_true pixel_is 640 20 "32 32 64"
expect_pixel "background" 640 20 "32 32 64"
expect_pixel "button" 110 110 "0 192 0"
expect_pixel "check box, unchecked" 110 310 "192 192 192"
expect_pixel "progress bar at 50 %" 150 575 "255 0 0"
expect_pixel "progress bar beyond 50 %" 480 575 "48 48 48"
expect_pixel "table picture" 710 110 "16 16 16"

# Check box: a click checks it, a second one unchecks it; the hit area
# reaches over the label to the right of the picture.
click 120 320
expect_pixel "check box checked after a click" 110 310 "255 128 0"
wait_true grep -q '^ev A 20 2 2$' "$out"
check "the click gave 2 with bits 0x1, then 0x2" \
  $(events | grep '^ev A 20 2 ' | awk '{print $5}' | tr '\n' ' ' | grep -Eq '^(1 )+2 $'; echo $?)
click 260 320
expect_pixel "unchecked by a click over its label" 110 310 "192 192 192"

# Radio buttons exclude each other.
click 120 420
expect_pixel "radio 30 on" 110 410 "255 0 255"
expect_pixel "radio 31 off" 110 470 "192 192 192"
click 120 480
expect_pixel "radio 30 off after 31" 110 410 "192 192 192"
expect_pixel "radio 31 on" 110 470 "255 0 255"

# Held down the button shows its pressed picture.
xdotool mousemove --window "$wid" 150 130 mousedown 1
expect_pixel "pressed button" 110 110 "0 128 0"
wait_true grep -q '^ev A 10 2 1$' "$out"
check "held: 2 with bit 0x1" $(events | tail -n 1 | grep -q '^ev A 10 2 1$'; echo $?)
xdotool mouseup 1
wait_true grep -q '^ev B 0 1 0' "$out"
# From the click on: the lines up to B's activation.
seq_open="$(events | sed -n '/^ev A 10 2 2$/,$p' | tr '\n' '|')"
check "release: 2 with 0x2, then 5 to A and 1 to B ($seq_open)" \
  $([ "$seq_open" = "ev A 10 2 2|ev A 0 5 0|ev B 0 1 0|" ]; echo $?)
expect_pixel "the second dialog is drawn" 640 360 "128 96 0"

# Esc: message 4 to B, which closes it (5) and A is active again (no 1).
xdotool key --window "$wid" Escape
wait_true grep -q '^ev B 0 5 0' "$out"
seq_esc="$(events | sed -n '/^ev B 0 1 0$/,$p' | tail -n +2 | tr '\n' '|')"
check "Esc: 4 then 5 to B ($seq_esc)" $([ "$seq_esc" = "ev B 0 4 0|ev B 0 5 0|" ]; echo $?)
expect_pixel "the main dialog again" 110 310 "192 192 192"
last_event_is() { events | tail -n 1 | grep -q "$1"; }
xdotool key --window "$wid" Escape
wait_true last_event_is '^ev A 0 4 0'
check "Esc in the main dialog: message 4" $(events | tail -n 1 | grep -q '^ev A 0 4 0$'; echo $?)

# The table: view 725,120 450x160, rows of 40 pixels, 100 rows: the scroll
# runs from 0 to 100 * 40 - 160 = 3840.
scroll() { table_state | awk '{print $3}'; }
sel() { table_state | awk '{print $2}'; }
check "the table starts unscrolled ($(table_state))" $([ "$(scroll)" = "0" ]; echo $?)
# The pointer as the frames take it ("ptr <pressed> <x> <y> <gliding>"; the
# position follows it while pressed):
# each step of a drag waits until a frame has taken it, so that the program
# sees the same steps however slowly it runs.
# (positions within a pixel: the program keeps them as fractions of the
# window).
pointer_is() { # pressed x y gliding
  grep '^ptr ' "$out" | tail -n 1 | awk -v p="$1" -v x="$2" -v y="$3" -v g="$4" \
    '{ dx = $3 - x; dy = $4 - y; exit !($2 == p && dx * dx <= 1 && dy * dy <= 1 && $5 == g) }'
}
pointer() { # pressed x y gliding: waits for a frame to take that pointer state
  wait_true pointer_is "$@"
}
drag() { # y0 y1: a drag from inside the view, in steps
  xdotool mousemove --window "$wid" 950 "$1" mousedown 1
  pointer 1 950 "$1" 0
  local y="$1" step=$(( $2 > $1 ? 20 : -20 ))
  while [ $(( ($2 - y) * step )) -gt 0 ]; do
    y=$((y + step)); xdotool mousemove --window "$wid" 950 "$y"
    pointer 1 950 "$y" 0
  done
  xdotool mouseup 1
  glided "$y"
}
glided() { # y: waits until the pointer is up at y and its glide is over (the table stands still)
  pointer 0 950 "$1" 0
}
scroll_is() { [ "$(scroll)" = "$1" ]; }
sel_is() { [ "$(sel)" = "$1" ]; }
drag 270 150
s1="$(scroll)"
check "a drag upwards scrolls down ($s1)" $([ "${s1:-0}" -ge 60 ] && [ "${s1:-0}" -le 3840 ]; echo $?)
drag 130 700
wait_true scroll_is 0
check "a drag downwards past the top clamps at 0 ($(scroll))" $([ "$(scroll)" = "0" ]; echo $?)
# Flicks: quick long drags, each gliding on, until the scroll reaches the
# given end.
flick_to() { # y0 y1 end
  for _ in $(seq 40); do
    xdotool mousemove --window "$wid" 950 "$1" mousedown 1
    pointer 1 950 "$1" 0
    xdotool mousemove --window "$wid" 950 "$2"
    pointer 1 950 "$2" 0
    xdotool mouseup 1
    glided "$2"
    [ "$(scroll)" = "$3" ] && return
  done
}
flick_to 270 10 3840
check "flicks end at the clamp ($(scroll))" $([ "$(scroll)" = "3840" ]; echo $?)
flick_to 130 710 0
check "back at the top ($(scroll))" $([ "$(scroll)" = "0" ]; echo $?)

# Taps select rows: row 1 on its left half (action 3), row 2 on its right
# half (action 4); the selected row's icon is drawn at full strength.
click 800 180
wait_true sel_is 1
check "a tap selects row 1 ($(table_state))" $([ "$(sel)" = "1" ]; echo $?)
wait_true last_event_is '^ev A 50 2 3$'
check "the tap on the left half sends action 3" $(events | tail -n 1 | grep -q '^ev A 50 2 3$'; echo $?)
click 1100 220
wait_true sel_is 2
check "a tap selects row 2 ($(table_state))" $([ "$(sel)" = "2" ]; echo $?)
wait_true last_event_is '^ev A 50 2 4$'
check "the tap on the right half sends action 4" $(events | tail -n 1 | grep -q '^ev A 50 2 4$'; echo $?)
# Icons: 32 pixels at 3.2 pixels into each 40-pixel row.
expect_pixel "selected row 2: icon at full strength" 740 215 "255 255 255"
wait_true pixel_is 740 175 "75 75 75"
check "row 1 dimmed ($got)" $(near "$got" "75 75 75"; echo $?)

close_and_wait $pid "$wid"
check "exit code 0 (got $code)" $([ $code -eq 0 ]; echo $?)
[ $failures -eq 0 ] || { echo "--- program output"; tail -n 60 "$out"; }
finish "gui window"
