#!/usr/bin/env bash
# The game's developer-menu rows in the real program (the level viewer's
# demo data, DIP switch 0x80000000): Tab shows the cheat rows first;
# "Cheat: Current" steps within the level table; "Cheat: Win" wins the
# running level and closes the menu; the language row switches to German,
# the menu is drawn again with the new texts, and the choice is in the user
# configuration as LangID after the exit.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"

start_xvfb || exit 1
new_work_dir
export ALSOFT_DRIVERS=null
game="$work/game"
product_install ZUMR "$game" || exit 1

product_start "$game" ZUMR -dipsw=80000000
require "the window appears" $([ -n "$wid" ]; echo $?)
# A start on a loaded machine (the sanitized build, a software renderer) can
# take longer than a minute.
log_wait "Level select: 4 levels" 180
require "the menu is up" $?
# The play button once it has popped in.
frame_settled "$work/menu-en.ppm" white 10 0.002 '320x80+880+150'

count() { log_count "$1"; }

tap_at 1040 190
log_wait "Game state 14 -> 17" 15
require "a level is played" $?
log_wait "Level: takes taps"
dev_menu
check "Tab shows the cheat rows (row height ${rh:-?})" $([ "${rh:-0}" -gt 0 ]; echo $?)
row_tap 3 right
row_tap 3 left
row_tap 3 left
# The last tap's effect: the second "Current 1".
log_wait "Developer menu: Cheat: Current 1" "" 2
check "Cheat: Current steps up, down and stops at 1" \
  $([ "$(count 'Developer menu: Cheat: Current 2')" -eq 1 ] && [ "$(count 'Developer menu: Cheat: Current 1')" -eq 2 ]; echo $?)
row_tap 0 right
log_wait "Result: Won" 10
check "Cheat: Win wins the running level" $?
check "and closes the menu: the level runs on to its end screen" $(grep -q "Game state 17 -> 18" "$log"; echo $?)
log_wait "End screen: .*takes taps"
tap_at 640 300
log_wait "Game state 18 -> 5"
check "back in the menu" $?
log_wait "Level select: 4 levels" "" 2

# The language row is the seventh: the rows are dragged up by three.
dev_menu
x=$(( vx + vw * 3 / 4 )); y=$(( vy + rh * 3 + rh / 2 ))
# The press is taken before the move, and the move before the release: the
# program logs the press and the scroll where the held pointer stopped (a
# release in the frame of the move would glide on).
presses="$(log_count "Table view: press at")"
scrolls="$(log_count "Table view: scroll")"
xdotool mousemove --window "$wid" "$x" "$y" mousedown 1
log_wait "Table view: press at" "" "$((presses + 1))"
xdotool mousemove --window "$wid" "$x" $(( y - 3 * rh ))
log_wait "Table view: scroll" "" "$((scrolls + 1))"
xdotool mouseup 1
row_tap 3 right
log_wait "Language switched to de" 5
check "the language row switches to German" $?
check "its label shows the code" $(grep -q "Developer menu: Cheat: de" "$log"; echo $?)
menus="$(log_count "Level select: 4 levels")"
xdotool key --window "$wid" Tab
# The menu is built again with the new texts when the developer menu closes.
log_wait "Level select: 4 levels" "" "$((menus + 1))"
frame_settled "$work/menu-de.ppm" white 10 0.007 '320x80+880+150'
# "Spielen" is wider than "Play": more white on the play button.
en="$(colour_share "$work/menu-en.ppm" white 10 '320x80+880+150')"
de="$(colour_share "$work/menu-de.ppm" white 10 '320x80+880+150')"
check "the menu is drawn with the German texts (white $en, then $de)" \
  $(awk -v a="$en" -v b="$de" 'BEGIN { exit !(b > a * 1.3) }'; echo $?)
tap_at 1040 590
close_and_wait "$pid"
check "quit ends the program with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
check "the user configuration holds LangID=de" $(grep -q '^LangID=de' "$localdir/ZUMR.cfg.txt"; echo $?)

[ "$failures" -eq 0 ] || { echo "--- last log"; tail -n 30 "$log"; for f in "$work"/*.ppm; do keep_frame "$f"; done; }
finish "cheats road"
