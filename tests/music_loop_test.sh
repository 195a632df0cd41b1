#!/usr/bin/env bash
# Music that loops in the real program, heard in OpenAL's wave capture: the
# main menu of product QEFA plays its "Menu" track (a gapless 4-second loop
# of the demo data, tools/make_demo_data.py) over and over; across several
# of its ends the capture holds no silence longer than a few milliseconds,
# however late the main loop comes to each end. Then a tap on play switches
# to the "Game" track, which also loops without a hole.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"

start_xvfb || exit 1
new_work_dir
wave_capture
game="$work/game"
product_install QEFA "$game" || exit 1
tutorial_seen QEFA

product_start "$game" QEFA
require "the window appears" $([ -n "$wid" ]; echo $?)
xdotool windowfocus --sync "$wid" 2>/dev/null

# Three ends of a 4-second track: 13 s of capture once the track is heard.
loops_heard() { # track: waits until the track is heard and then for 13 s more of the capture; sets
  # hole to the longest silence (ms) in that stretch
  local from
  music_is "$1" || { hole=-1; return 1; }
  from="$(capture_size)"
  wait_until eval '[ "$(capture_size)" -ge $((from + 13 * capture_bps)) ]' || { hole=-1; return 1; }
  hole="$(longest_silence "$from" $((from + 13 * capture_bps)))"
}

log_wait "Game state 4 -> 5"
require "the menu is up" $?
loops_heard Menu
check "the Menu track loops three times without a hole (longest silence ${hole} ms)" \
  $(awk -v h="$hole" 'BEGIN { exit !(h >= 0 && h < 3) }'; echo $?)

# The picture menu's play button.
tap 640 240
log_wait "Game state 5 -> 13"
loops_heard Game
check "the Game track loops three times without a hole (longest silence ${hole} ms)" \
  $(awk -v h="$hole" 'BEGIN { exit !(h >= 0 && h < 3) }'; echo $?)

close_and_wait "$pid" "$wid"
check "closing the window ends the program with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
finish "music loop"
