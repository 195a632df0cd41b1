#!/usr/bin/env bash
# The scene map and the story dialogs in the real program under Xvfb, for a
# product with picture menus (a temporary install folder whose manifest names
# it): play opens the map of a new profile with scene 1 to play; a tap on it
# loads level 1, whose intro dialog (Anna, Bruno, Bruno) is read back from the
# window and tapped through; every item found opens the won dialog; after the
# won screen the map comes back with scene 2 next; tapping the completed scene
# 1 asks before replaying (No keeps the map); the back key returns to the
# menu.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/menukit.sh"
kit="$src/tests/roadkit.py"

start_xvfb || exit 1
new_work_dir
install="$work/install"
product_install STRY "$install" "Story Road" || exit 1

# Scene 1's button in the first map view (zoom 1.5, centred on it within the
# map's limits); Anna's and Bruno's portraits in the dialog.
SCENE1="390 450"; ANNA_PX="190 210"; BRUNO_PX="890 210"
# Scene 1's button once the map has glided to scene 2 (the view's left edge
# at a ninth of the map's width, its top at the map's top).
SCENE1_LATER="190 670"
ANNA="224 64 64"; BRUNO="64 192 64"
shows() { # x y colour: whether the window's pixel is near the colour (read into px)
  px="$(pixel "$1" "$2")"
  near "$px" "$3"
}
shows_not() { # x y colour: whether the window's pixel is away from the colour (read into px)
  px="$(pixel "$1" "$2")"
  ! near "$px" "$3"
}

product_start "$install" STRY
xdotool windowfocus --sync "$wid" 2>/dev/null
require "the window of the product appears" $([ -n "$wid" ]; echo $?)
# A start on a loaded machine (the sanitized build, a software renderer) can
# take longer than a minute.
log_wait "Menu: Data/MenuMain/0720/Level.ini" 180
require "the picture main menu is loaded" $?
log_wait "Game state 4 -> 5"

# The map of a new profile. The menu logs the button a tap takes.
tap_until $PLAY "Menu: button"
log_wait "Game state 5 -> 13"
check "play opens the scene map" $?
log_wait "Map: next scene 1 of 4 levels"
check "a new profile plays scene 1 next" $?
log_wait "Map: .*takes taps"
tap_at $SCENE1
log_wait "Map: scene 1 tapped"
check "scene 1's button takes the tap" $?
log_wait "Level 1: Data/H01/0720/Level.ini" 15
check "the map fades out to level 1" $?

# The intro dialog.
log_wait "Scenes: dialog 01 opened" 15
check "level 1 opens its intro dialog" $?
# The dialog takes taps from its opening on; its pictures fade in and out.
wait_until shows $ANNA_PX "$ANNA"
check "Anna speaks first ($px)" $(near "$px" "$ANNA"; echo $?)
tap_at 640 300
log_wait "Scenes: 01 line 2: Bruno"
check "a tap gives Bruno the second line" $?
wait_until shows $BRUNO_PX "$BRUNO"
check "Bruno is shown ($px)" $(near "$px" "$BRUNO"; echo $?)
wait_until shows_not $ANNA_PX "$ANNA"
check "Anna has faded out ($px)" $(! near "$px" "$ANNA"; echo $?)
tap_at 640 300
log_wait "Scenes: 01 line 3: Bruno"
check "Bruno keeps the third line" $?
tap_at 640 300
log_wait "Scenes: dialog 01 closed"
# A new player's first level opens the tutorial pages once the dialog has
# closed: their close button (a second tap, should the first come before
# the pages take taps, closes them just as well).
log_wait "Tutorial: page 1" && tap_until 1090 110 "HowTo: closed"
log_wait "Level: takes taps"

# Every item of the level.
"$kit" clicks "$install/Data/H01/0720/Level.ini" "$install/Data/HUD/0720/Level.ini" "$log" >"$work/clicks.txt"
items="$(wc -l <"$work/clicks.txt")"
check "the level asks for items ($items)" $([ "$items" -gt 0 ]; echo $?)
while read -r x y; do tap_at "$x" "$y"; done <"$work/clicks.txt"
log_wait "Scenes: dialog 01Won opened" 20
check "the win opens the won dialog first" $?
check "the level is not reported before the dialog ends" $([ "$(log_count 'Result: Won')" -eq 0 ]; echo $?)
tap_at 640 300
tap_at 640 300
log_wait "Result: Won" 10
check "the won dialog's end wins the level" $?
log_wait "End screen: .*takes taps"
tap_at 640 300
log_wait "Game state 18 -> 13" 10
check "the won screen leads to the map" $?
log_wait "Map: next scene 2 of 4 levels"
check "scene 2 is next" $?
# The map has glided to scene 2.
log_wait "Map: .*takes taps" "" 2

# The completed scene 1: the question, answered No with Esc.
tap_at $SCENE1_LATER
log_wait "Map: scene 1 tapped" 10 2
check "the completed scene 1 takes the tap" $?
log_wait "ShowMessageBox: shown, takes answers"
xdotool key --window "$wid" Escape
log_wait "ShowMessageBox: closed, answer 0"
check "No keeps the map" $([ "$(log_count 'Game state 13 -> 14')" -eq 1 ]; echo $?)

# The back key: the menu.
xdotool key --window "$wid" Escape
log_wait "Game state 13 -> 5" 10
check "the back key returns to the menu" $?

close_and_wait "$pid" "$wid"
check "exit code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
[ "$failures" -eq 0 ] || { echo "--- last log"; tail -n 40 "$log"; }
finish "story road"
