#!/usr/bin/env bash
# The program's real window (X11 + EGL under Xvfb) shows the cleared frame:
# painted over from outside while the program is stopped, it is black again
# once the program runs on (every frame is cleared, composed and swapped),
# before and after a resize into letterbox mode. F4 writes a screenshot of
# the frame as an opaque RGBA PNG.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
start_xvfb || exit 1
home="$(mktemp -d)"
export XDG_DATA_HOME="$home"
localdir="$home/VBQ/ZUMR"
log="$localdir/ZUMR.log.txt"
new_work_dir
# The demo data without the menu's dialog file: the menu then draws nothing
# over the cleared frame.
mkdir -p "$work/run"
cp -r "$src/Data" "$src/ZUMR.mta.txt" "$work/run/"
rm -rf "$work/run/Data/GUI"
cd "$work/run"
convert=/usr/bin/convert; [ -x "$convert" ] || convert=convert

# "r g b" maxima and the minimum alpha of a picture, each 0..255.
extremes() {
  "$convert" "$1" -format '%[fx:int(255*maxima.r+0.5)] %[fx:int(255*maxima.g+0.5)] %[fx:int(255*maxima.b+0.5)] %[fx:int(255*minima.a+0.5)]' info: 2>/dev/null
}
means() {
  "$convert" "$1" -format '%[fx:int(255*mean.r+0.5)] %[fx:int(255*mean.g+0.5)] %[fx:int(255*mean.b+0.5)]' info: 2>/dev/null
}
maxima() {
  "$convert" "$1" -format '%[fx:int(255*maxima.r+0.5)] %[fx:int(255*maxima.g+0.5)] %[fx:int(255*maxima.b+0.5)]' info: 2>/dev/null
}
size_of() { identify -format '%wx%h' "$1" 2>/dev/null; }

# Painted red while the program is stopped, black again once it runs on.
painted_then_cleared() { # what
  local shot="$work/shot.ppm"
  kill -STOP $pid
  "$bin/tests/tools/zumr_paint" "$wid" ff0000
  zumr_frame shot "$wid" "$shot" 2>/dev/null
  check "$1: the stopped window shows the paint ($(means "$shot"))" $([ "$(means "$shot")" = "255 0 0" ]; echo $?)
  kill -CONT $pid
  local got="" t0=$SECONDS
  while :; do
    zumr_frame shot "$wid" "$shot" 2>/dev/null
    got="$(maxima "$shot")"
    [ "$got" = "0 0 0" ] || [ $((SECONDS - t0)) -ge "$wait_floor" ] && break
    sleep 0.1
  done
  check "$1: running on, the window is the cleared black ($got)" $([ "$got" = "0 0 0" ]; echo $?)
  check "$1: the picture has the window's size ($(size_of "$shot"), $2)" $([ "$(size_of "$shot")" = "$2" ]; echo $?)
}

cleared_frame() { # size: waits up to 60 s for the window to show the cleared black frame at that size
  local shot="$work/first.ppm" t0=$SECONDS
  while [ $((SECONDS - t0)) -lt "$wait_floor" ]; do
    zumr_frame shot "$wid" "$shot" 2>/dev/null
    [ "$(size_of "$shot")" = "$1" ] && [ "$(maxima "$shot")" = "0 0 0" ] && return 0
    sleep 0.1
  done
  return 1
}

# Windowed, as its command file says.
mkdir -p "$localdir"
printf -- '-f=0\r\n' >"$localdir/ZUMR.cmd.txt"
"$zumr" -w=640 -h=480 &
pid=$!
wid="$(find_window 30)"
require "window appears" $([ -n "$wid" ]; echo $?)
if [ -n "$wid" ]; then
  for _ in $(seq 300); do grep -q "Render target dimensions" "$log" 2>/dev/null && break; sleep 0.2; done
  # The desktop product sizes its window from its resolution row.
  first="$(win_size | tr ' ' x)"
  cleared_frame "$first"
  check "the first frames are drawn ($first)" $?
  painted_then_cleared "first window" "$first"

  # A resize: the desktop product draws through the letterbox target.
  xdotool windowsize "$wid" 800 450
  wait_until size_is 800x450
  cleared_frame 800x450
  check "frames are drawn at the new size" $?
  painted_then_cleared "800x450" "800x450"

  # F4: a screenshot of the frame in the local folder.
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key F4
  png=""
  for _ in $(seq 600); do
    png="$(ls "$localdir"/*.png 2>/dev/null | head -n 1)"
    [ -n "$png" ] && break
    sleep 0.1
  done
  check "F4 writes a screenshot" $([ -n "$png" ]; echo $?)
  if [ -n "$png" ]; then
    name="$(basename "$png" .png)"
    check "its name has 32 characters ($name)" $([ ${#name} -eq 32 ]; echo $?)
    check "it is an RGBA PNG ($(identify -format '%[channels]' "$png"))" \
      $(identify -format '%[channels]' "$png" | grep -q '^srgba'; echo $?)
    check "it shows the black frame, opaque ($(extremes "$png"))" $([ "$(extremes "$png")" = "0 0 0 255" ]; echo $?)
  fi

fi
close_and_wait $pid "$wid"
check "exit code 0 (got $code)" $([ $code -eq 0 ]; echo $?)
check "no render-target stack error" $(! grep -q 'iRTStackPtr < 0\|stack full\|NOT complete' "$log"; echo $?)
[ $failures -eq 0 ] || tail -n 40 "$log"
rm -rf "$home"
finish "frame window"
