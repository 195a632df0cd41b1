#!/usr/bin/env bash
# Videos made by ffmpeg from its colour bars show in a window under Xvfb (a
# screenshot has the bars' colours where they belong), and a key press or a
# click over the video ends playback long before the file's end.
set -u
src="$2"; bin="$3"
tool="$bin/tests/tools/zumr_mediaplay"
. "$src/tests/scriptlib.sh"
. "$src/tests/barskit.sh"

start_xvfb || exit 1
new_work_dir

play() { # file, asf|"", how to end: key|click
  local file="$1" asf="$2" how="$3"
  local out="$work/out.txt"
  : >"$out"
  "$tool" "$file" $asf >"$out" 2>&1 &
  local pid=$!
  for _ in $(seq 600); do grep -q playing "$out" && break; sleep 0.1; done
  check "$(basename "$file") starts playing" $(grep -q playing "$out"; echo $?)
  # The upper two thirds of the window hold the seven bars: averaged down to
  # seven pixels, one per bar. Waits up to 60 s for the frames to show them.
  bars_shown root 640x240+0+0 "$(basename "$file")"
  # The pointer over the video: the key goes to the window under it, the
  # click lands on the video itself; both reach the parent window.
  xdotool mousemove 320 240
  if [ "$how" = key ]; then xdotool key space; else xdotool click 1; fi
  for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  wait $pid
  local rc=$?
  check "$(basename "$file") exits cleanly" $rc
  check "$(basename "$file") ended by the $how" $(grep -q "ended by input" "$out"; echo $?)
  # The files last a minute: ended at once by the input, playback stood at
  # least a sixth of it (10 s) before its end, whatever the machine's load
  # did to the time the test took to look at the bars and press.
  local pos
  pos="$(sed -n 's/^position \(-\?[0-9]*\) of \([0-9]*\)$/\1 \2/p' "$out")"
  check "$(basename "$file") ended at once, long before its end (position $pos)" \
    $(echo "$pos" | awk '{ exit !(NF == 2 && $1 >= 0 && $2 > 0 && $1 <= $2 - $2 / 6) }'; echo $?)
}

ffmpeg -v error -y -f lavfi -i smptebars=size=320x240:rate=25 -f lavfi -i sine=frequency=1000 -t 60 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$work/bars.mp4" || exit 1
ffmpeg -v error -y -f lavfi -i smptebars=size=320x240:rate=25 -f lavfi -i sine=frequency=1000 -t 60 \
  -c:v wmv2 -q:v 2 -c:a wmav2 "$work/bars.wmv" || exit 1

play "$work/bars.mp4" "" key
play "$work/bars.wmv" asf click

finish "media window"
