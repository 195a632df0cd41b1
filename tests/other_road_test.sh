#!/usr/bin/env bash
# The road of a product with picture menus (demo code TUVE) in the real
# program, with the developer rows (DIP switch 0x80000000) to win quickly:
# the logo; the screens loaded once (tutorial, bonus round, map, story
# dialogs); the picture main menu with the "Menu" track, which its music
# toggle silences and brings back (its sound toggle leaves it on); play switches to the "Game" track on the
# map and in the levels; the map's first scene; its story dialog;
# the tutorial at its first page for the new player; "Cheat: Win"; the
# bonus round due after every level (frequency 1), once, with the tutorial
# at its bonus page; the map gliding to the second scene; no tutorial again;
# a focus loss resumes at once and the back key it leaves opens the pause
# menu; resume; the profile keeps both tutorial flags.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/menukit.sh"
kit="$src/tests/roadkit.py"

start_xvfb || exit 1
new_work_dir
wave_capture
game="$work/game"
product_install TUVE "$game" || exit 1
product_start "$game" TUVE -dipsw=80000000
require "the window appears" $([ -n "$wid" ]; echo $?)
xdotool windowfocus --sync "$wid" 2>/dev/null

log_wait "Game state 4 -> 5" 20
check "logos, the screens' loading, then the menu" \
  $(grep -q "Game state 1 -> 2" "$log" && grep -q "Game state 2 -> 3" "$log"; echo $?)
check "the screens are loaded once" \
  $(grep -q "Screens: tutorial 5 pages, bonus round 6 block kinds, map [1-9][0-9]* objects, story dialogs [1-9]" "$log" && \
    [ "$(grep -c 'Screens: ' "$log")" -eq 1 ]; echo $?)
# The picture menu takes taps from its first frame.
frame_with "$work/menu.ppm" '#3a6ea5' 4 0.2 '320x80+480+200'
check_share "the picture menu is drawn: its play button's blue" "$work/menu.ppm" '#3a6ea5' 4 0.2 '320x80+480+200'
music_is Menu
check "the picture menu plays the Menu track (drones Menu/Game $heard)" $?
# Each toggle's effect in the capture written after it was taken.
toggle() { # button event: a tap on the toggle; mark is the capture's size once the program logged it
  tap_at $1
  log_wait ">>> TUVE_MainMenu_$2" 5
  mark="$(capture_size)"
}
toggle "$SOUND" "Sound 0"
music_is Menu "$mark"
check "the sound toggle leaves the music on (drones Menu/Game $heard)" $?
toggle "$SOUND" "Sound 1"
toggle "$MUSIC" "Music 0"
music_is none "$mark"
check "the music toggle silences it (drones Menu/Game $heard)" $?
toggle "$MUSIC" "Music 1"
music_is Menu "$mark"
check "the music toggle brings it back (drones Menu/Game $heard)" $?

tap_at 640 240
log_wait "Game state 5 -> 13"
check "play leads to the map" $?
# The map shows the next scene at once: scene 1's button is at (390, 450).
log_wait "Map: scene 1 in view, the map takes taps"
check "the map takes taps with scene 1 in view" $?
music_is Game
check "play switches to the Game track (drones Menu/Game $heard)" $?
tap_at 390 450
log_wait "Level 1: Data/H01/0720/Level.ini" 15
check "the map's first scene plays level 1" $?
log_wait "Scenes: dialog 01 opened" 10
check "its story dialog opens" $?
pass_dialog 01
check "taps lead through the story dialog to its close" $?
log_wait "Tutorial: page 1" 10
check "a new player gets the tutorial at its first page after the dialog" $?
frame_with "$work/tutorial.ppm" '#d62728' 6 0.5 '600x340+340+200'
check_share "the tutorial page is drawn: page 1's red" "$work/tutorial.ppm" '#d62728' 6 0.5 '600x340+340+200'
tap_at 1090 110
log_wait "HowTo: closed" 5
check "its close button closes it" $?

wins_before="$(grep -c 'Developer menu: Cheat: Win' "$log")"
dev_win
check "Tab shows the cheat rows and Cheat: Win is taken" \
  $([ "$(grep -c 'Developer menu: Cheat: Win' "$log")" -gt "$wins_before" ]; echo $?)
log_wait "Scenes: dialog 01Won opened" 10
check "the won level's story dialog opens" $?
pass_dialog 01Won
log_wait "Game state 18 -> 17" 5
check "the bonus round starts inside the won level" $?
log_wait "Tutorial: page 5" 10
check "the first bonus round opens the tutorial at its bonus page" $?
tap_at 1090 110
log_wait "HowTo: closed" 5 2
check "its close button closes the bonus page" $?
dev_win
log_wait "TUVE_Bonus .*Result: Won" 10
check "Cheat: Win ends the bonus round" $?
wait_after "TUVE_Bonus .*Result: Won" "End screen: state 18 takes taps"
check "the won screen takes taps" $?
tap_at 640 300
log_wait "Game state 18 -> 13" 10
check "the won screen leads to the map again, no second round" \
  $([ $? -eq 0 ] && [ "$(grep -c 'Game state 18 -> 17' "$log")" -eq 1 ]; echo $?)
# The map glides to scene 2, whose button settles at (760, 420).
log_wait "Map: scene 2 in view, the map takes taps"
check "the map glides to scene 2 and takes taps" $?
tap_at 760 420
log_wait "Level 2: Data/H02/0720/Level.ini" 15
check "the map's second scene plays level 2" $?
log_wait "Game state 14 -> 17" 10
log_wait "Scenes: dialog 02 opened" 10
pass_dialog 02
check "taps lead through the second story dialog" $?
music_is Game
check "the levels keep the Game track (drones Menu/Game $heard)" $?

# A focus loss in the level: the game goes on at once and opens its pause
# menu.
other_window
xdotool windowfocus --sync "$owid" 2>/dev/null
log_wait "Game state 17 -> 22" 10
check "a focus loss resumes at once and opens the pause menu" \
  $([ $? -eq 0 ] && grep -q "suspended in state 17" "$log" && grep -q "Game state 32 -> 17" "$log"; echo $?)
# The level went on after the second dialog (it took the back key), so the
# tutorial had its chance to open.
check "no tutorial the second time" $([ "$(grep -c 'Tutorial: page 1' "$log")" -eq 1 ]; echo $?)
regained="$(grep -c 'Window: focus regained' "$log")"
kill "$other" 2>/dev/null
xdotool windowfocus --sync "$wid" 2>/dev/null
log_wait "Window: focus regained" 10 $((regained + 1))
check "the window has its focus again" $?
frame_with "$work/pause.ppm" '#3a6ea5' 4 0.5 '320x80+480+260'
check_share "the pause menu is drawn: its resume button" "$work/pause.ppm" '#3a6ea5' 4 0.5 '320x80+480+260'
tap_at 640 300
log_wait "Game state 22 -> 17" 5
check "resume returns to the level" $?
close_and_wait "$pid" "$wid"
check "closing the window ends the program with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
"$kit" profile "$profile" TUVE-demo >"$work/profile.txt" 2>&1
check "the profile keeps both tutorial flags" \
  $(grep -qx '0/Tutorial=1' "$work/profile.txt" && grep -qx '0/TutorialExt=1' "$work/profile.txt"; echo $?)

[ "$failures" -eq 0 ] || { echo "--- last log"; tail -n 40 "$log"; for f in "$work"/*.ppm; do keep_frame "$f"; done; }
finish "other road"
