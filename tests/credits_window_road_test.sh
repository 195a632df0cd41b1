#!/usr/bin/env bash
# Alt+Enter on the road of product QEFA to its outro, in the real program:
# twice in the level (full screen and back) and once while the outro's
# credits scroll. Each toggle lays the level's pause menu out again at once.
# When the outro ends, the main menu comes up and fades in, and stays: not
# the won screen of the last level again, nor the outro and the shop page
# again in a loop.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
. "$src/tests/menukit.sh"

start_xvfb 1920x1080 || exit 1
new_work_dir
game="$work/game"
product_install QEFA "$game" || exit 1
record_opener
tutorial_seen QEFA

toggle() { # WxH: Alt+Enter, then a wait until the window has that size
  alt_enter
  wait_until size_is "$1"
}

product_start "$game" QEFA -dipsw=A0000000
require "the window appears" $([ -n "$wid" ]; echo $?)
xdotool windowfocus --sync "$wid" 2>/dev/null
log_wait "Game state 4 -> 5" 20
tap 640 240
log_wait "Game state 5 -> 13"
log_wait "Map: scene 1 in view, the map takes taps"
tap 390 450
log_wait "Game state 14 -> 17" 15
require "the menu and the map lead to the level" $?
log_wait "Scenes: dialog 01 opened" 10
# Full screen and back in the level, under its story dialog.
toggle 1920x1080
check "Alt+Enter in the level: full screen" $?
log_wait "Menu: pause menu built again" 10 1
check "the pause menu is laid out again for full screen" $?
toggle 1280x720
check "Alt+Enter again: the window" $?
log_wait "Menu: pause menu built again" 10 2
check "the pause menu is laid out again for the window" $?
# The cheat rows win the level under the dialog; its taps and the won
# level's dialog lead to the end screen, which leads to the outro.
dialogs_until "Scenes: 01 line 2"
dev_win
check "the cheat rows take Cheat: Win" $?
dialogs_until "Game state 17 -> 18"
wait_after "Game state 17 -> 18" "End screen: state 18 takes taps"
tap 640 300
log_wait "Game state 18 -> 31" 10
check "the only level leads to the outro" $?
log_wait "Screen: faded in, game state 31"
# Full screen while the credits scroll; a tap after their first 5 s ends
# them.
toggle 1920x1080
check "Alt+Enter in the outro: full screen" $?
outro_end 960 540
log_wait "Game state 31 -> 5" 10
check "the outro ends in the menu" $?
wait_after "Game state 31 -> 5" "Screen: faded in, game state 5"
check "the main menu fades in after the outro" $?
left="$(awk '/Game state 31 -> 5/ { seen = 1; next } seen && /Game state 5 -> / { print $NF; exit }' "$log")"
check "the main menu stays (left for state ${left:-none})" $([ -z "$left" ]; echo $?)
check "the won level is scored once ($(grep -c 'QEFA_Level .*Result: Won' "$log"))" \
  $([ "$(grep -c 'QEFA_Level .*Result: Won' "$log")" -eq 1 ]; echo $?)
wait_until test -s "$work/opened.txt"
check "the shop page was opened once ($(tr '\n' ' ' <"$work/opened.txt" 2>/dev/null))" \
  $([ "$(cat "$work/opened.txt" 2>/dev/null)" = "https://shop.invalid/qefa" ]; echo $?)
close_and_wait "$pid" "$wid"
check "closing the window ends the program with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)

[ "$failures" -eq 0 ] || { echo "--- last log"; tail -n 40 "$log"; }
finish "credits window road"
