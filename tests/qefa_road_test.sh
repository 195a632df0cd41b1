#!/usr/bin/env bash
# The road of product QEFA in the real program: a player who has seen the
# tutorial (a plain profile, DIP switch 0x20000000) leaves the menu's "Menu"
# track for the "Game" track, plays the one configured level, wins it with
# "Cheat: Win" (DIP switch 0x80000000), and the outro scrolls the credits to
# the "Game" track; a tap ends it only after 5 s, and then the product's
# shop page opens (the manifest's ShopPage, handed to xdg-open as one
# argument) before the menu comes back with the "Menu" track. On the way,
# Alt+Enter twice in the level (full screen and back: each toggle lays the
# level's pause menu out again at once) and once while the credits scroll.
# When the outro ends, the main menu comes up, fades in and stays: not the
# won screen of the last level again, nor the outro and the shop page again
# in a loop.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/menukit.sh"

start_xvfb 1920x1080 || exit 1
new_work_dir
wave_capture
game="$work/game"
product_install QEFA "$game" || exit 1
record_opener
tutorial_seen QEFA

toggle() { # WxH: Alt+Enter, then a wait until the window has that size
  alt_enter
  wait_until size_is "$1"
}

menu_stays() { # seconds: watches the log that long after the outro's end; fails at the first line
  # of the main menu left (left is the state it went to)
  local t0=$SECONDS
  while :; do
    left="$(awk '/Game state 31 -> 5/ { seen = 1; next } seen && /Game state 5 -> / { print $NF; exit }' "$log")"
    [ -z "$left" ] || return 1
    [ $((SECONDS - t0)) -lt "$1" ] || return 0
    sleep 0.1
  done
}

product_start "$game" QEFA -dipsw=A0000000
require "the window appears" $([ -n "$wid" ]; echo $?)
xdotool windowfocus --sync "$wid" 2>/dev/null
log_wait "Game state 4 -> 5" 20
require "the main menu comes up" $?
music_is Menu
check "the menu plays the Menu track (drones Menu/Game $heard)" $?
# The picture menu takes taps from its first frame.
tap_at 640 240
log_wait "Game state 5 -> 13"
require "play leads to the map" $?
log_wait "Map: scene 1 in view, the map takes taps"
require "the map takes taps" $?
tap_at 390 450
log_wait "Game state 14 -> 17" 15
require "the menu and the map lead to the level" $?
music_is Game
check "the level plays the Game track (drones Menu/Game $heard)" $?
log_wait "Scenes: dialog 01 opened" 10
require "the level's story dialog opens" $?

# Full screen and back in the level, under its story dialog.
toggle 1920x1080
check "Alt+Enter in the level: full screen" $?
log_wait "Menu: pause menu built again" 10 1
check "the pause menu is laid out again for full screen" $?
toggle 1280x720
check "Alt+Enter again: the window" $?
log_wait "Menu: pause menu built again" 10 2
check "the pause menu is laid out again for the window" $?

# The story dialog, a tap at a time, to its third line; the cheat rows win
# the level under it.
dialogs_until "Scenes: 01 line 3"
check "taps lead through the story dialog to its third line" $?
dev_win
check "the cheat rows take Cheat: Win" $?
# The rest of the dialog, then the won level's: each tap shows a line or
# closes its dialog, until the level has won.
dialogs_until "Game state 17 -> 18"
log_wait "QEFA_Level .*Result: Won" 10
check "Cheat: Win wins the level" $?
check "no tutorial for a player who has seen it" $(! grep -q "Tutorial: page" "$log"; echo $?)
wait_after "Game state 17 -> 18" "End screen: state 18 takes taps"
require "the won level's end screen takes taps" $?
tap_at 640 300
log_wait "Game state 18 -> 31" 10
require "the only level leads to the outro" $?
check "the shop page is not open while the outro runs" $([ ! -s "$work/opened.txt" ]; echo $?)
# Pictures of the outro, grabbed in the background from its start while it
# is tapped, and looked at once it has ended: the first lines scroll into the
# band where they are drawn. The outro lasts as long as its scroll, and the
# taps do not wait for a picture with the text; but a later tap ends it, so
# they wait until a few pictures have been taken after it faded in (a loaded
# machine takes seconds for one).
grab_until "Game state 31 -> 5" "$work/outro" 30 0.2
# The outro's music is looked at once it has ended: it lasts more than 5 s,
# so the capture from 2 s to 5 s after it began is its own.
outro_from="$(capture_size)"
outro_first_tap 640 300
log_wait "Screen: faded in, game state 31"
require "the outro fades in" $?
grabs_more "$work/outro" 3
# Full screen while the credits scroll; a tap after their first 5 s ends
# them.
toggle 1920x1080
check "Alt+Enter in the outro: full screen" $?
outro_end 960 540
wait "$grabber"
best_grab "$work/outro" white "$work/outro.ppm"
check_share "the credits scroll over the outro picture: white text" "$work/outro.ppm" white 8 0.002
log_wait "Game state 31 -> 5" 10
check "the outro ends in the menu" $?
heard="$(music_levels $((outro_from + 2 * capture_bps)) $((outro_from + 5 * capture_bps)))"
check "the outro keeps the Game track (drones Menu/Game $heard)" \
  $([ "${heard#*/}" -gt 1000 ] && [ "${heard%/*}" -lt 300 ]; echo $?)
wait_after "Game state 31 -> 5" "Screen: faded in, game state 5"
check "the main menu fades in after the outro" $?
# A player would see a menu that goes again within a few seconds.
menu_stays 5
check "the main menu stays, watched for 5 s (left for state ${left:-none})" $?
check "the won level is scored once ($(grep -c 'QEFA_Level .*Result: Won' "$log"))" \
  $([ "$(grep -c 'QEFA_Level .*Result: Won' "$log")" -eq 1 ]; echo $?)
music_is Menu
check "back in the menu, the Menu track again (drones Menu/Game $heard)" $?
# The page is handed to an opener the program does not wait for.
wait_until test -s "$work/opened.txt"
check "the shop page was opened once ($(tr '\n' ' ' <"$work/opened.txt" 2>/dev/null))" \
  $([ "$(cat "$work/opened.txt" 2>/dev/null)" = "https://shop.invalid/qefa" ]; echo $?)
close_and_wait "$pid" "$wid"
check "closing the window ends the program with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)

[ "$failures" -eq 0 ] || { echo "--- last log"; tail -n 40 "$log"; for f in "$work"/*.ppm; do keep_frame "$f"; done; }
finish "QEFA road"
