#!/usr/bin/env bash
# Music that loops in the real program, heard in OpenAL's wave capture: the
# main menu of product QEFA plays its "Menu" track (a gapless 4-second loop
# of the demo data, tools/make_demo_data.py) over and over; at each of
# several ends the capture holds the track's end followed at once by its
# start, with no silence longer than a few milliseconds, however late the
# main loop comes to each end. Then a tap on play switches to the "Game"
# track, which also loops without a hole or a skip.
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

# The ends of a 4-second track, judged where the player says they were
# mixed (its log lines "end heard at ... of the mix") and in the sound there
# (roadkit.py seams): at each, the track's end must run straight on into its
# start (the track is decoded from the product's own file and found in the
# capture), with no silence, no skip and nothing between. On a busy machine
# the player's queue can run dry mid-track: a hole away from the ends that
# the player logged as a dry queue in that stretch tells nothing about the
# loop, so the stretch is measured again, up to four times. A hole at an end
# is the loop's own fault, whatever the log says.
loops_heard() { # track: waits until the track is heard, then judges 13 s of the capture (three ends at
  # least, each logged) with roadkit.py seams, on the log lines written since the stretch began; sets
  # verdict to its last word and reason
  local from ends try logged
  music_is "$1" || { verdict="fail: the $1 track is not heard"; return 1; }
  for try in 1 2 3 4; do
    from="$(capture_size)"
    logged="$(stat -c %s "$log")"
    ends="$(grep -c "Music $1: end heard at" "$log")"
    # A second more than the stretch: the sound after its last end.
    wait_until eval '[ "$(capture_size)" -ge $((from + 14 * capture_bps)) ]' \
      || { verdict="fail: the capture stopped growing"; return 1; }
    # The last end's line comes once the main loop has handled the player's event.
    log_wait "Music $1: end heard at" "" $((ends + 3)) || { verdict="fail: fewer than three ends logged"; return 1; }
    verdict="$("$src/tests/roadkit.py" seams "$capture" "$from" $((from + 13 * capture_bps)) "$log" "$logged" \
      "$1" "$game/QEFA/Assets/$1.mp3" 3)"
    case "$verdict" in again*) echo "measured again ($try): $verdict" ;; *) return 0 ;; esac
  done
  verdict="fail: four stretches in a row had the sound queue run dry mid-track, away from the ends (${verdict#again: })"
}

log_wait "Game state 4 -> 5" 180 # the start alone can take a minute on a busy machine
require "the menu is up" $?
loops_heard Menu
check "the Menu track runs on from each end into its start, with no hole or skip ($verdict)" $(case "$verdict" in pass*) echo 0 ;; *) echo 1 ;; esac)

# The picture menu's play button.
tap 640 240
log_wait "Game state 5 -> 13"
require "the play button starts the game" $?
loops_heard Game
check "the Game track runs on from each end into its start, with no hole or skip ($verdict)" $(case "$verdict" in pass*) echo 0 ;; *) echo 1 ;; esac)

close_and_wait "$pid" "$wid"
check "closing the window ends the program with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
finish "music loop"
