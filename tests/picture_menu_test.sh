#!/usr/bin/env bash
# The picture menus of a product without a GUI main menu (a temporary install
# folder whose manifest names it) in the real program under Xvfb: the sound
# and music toggles switch their pictures and the volumes the profile keeps;
# the tutorial pages page forward and back and wrap at both ends (the page
# pictures read back from the window); the pause menu over a level resumes
# it, shows again when the level is paused during its fade-out, and ends
# it; quit asks, No keeps the program, Yes ends it.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/menukit.sh"
kit="$src/tests/roadkit.py"

start_xvfb || exit 1
new_work_dir
install="$work/install"
product_install PICT "$install" "Picture Menus" || exit 1
# Play goes straight to the level: no scene map, no story dialogs.
rm -f "$install/Data/Map" "$install/Data/Scenes"

# The tutorial's buttons and a point on its page picture; the pause menu's.
LEFT="210 600"; RIGHT="1070 600"; CLOSE="1090 110"; PAGE="380 230"
RESUME="640 300"; END="640 440"; END_PX="500 410"

GREEN="44 160 44"; GREY="127 127 127"

product_start "$install" PICT
xdotool windowfocus --sync "$wid" 2>/dev/null
require "the window of the product appears" $([ -n "$wid" ]; echo $?)
log_wait "Menu: Data/MenuMain/0720/Level.ini" 30
require "the picture main menu is loaded" $?

# Sound and music toggles (the menu takes taps from its first frame, and
# shows its pictures once it has faded in).
pixel_near $SOUND_PX "$GREEN"
check "the sound toggle shows its on picture ($px)" $?
tap_at $SOUND
log_wait ">>> PICT_MainMenu_Sound 0" 5
check "the sound toggle switches the sound off" $?
tap_at $MUSIC
log_wait ">>> PICT_MainMenu_Music 0" 5
check "the music toggle switches the music off" $?
pixel_near $SOUND_PX "$GREY"
check "the sound toggle shows its off picture ($px)" $?
pixel_near $MUSIC_PX "$GREY"
check "the music toggle shows its off picture ($px)" $?

# The tutorial: page 1, forward, back over the first page to the last.
tap_at $HOWTO
log_wait "HowTo: page 1 of 5" 5
check "the tutorial opens at page 1 of 5" $?
pixel_near $PAGE "214 39 40"
check "page 1 is drawn ($px)" $?
tap_then "HowTo: page 2 of 5" $RIGHT
check "right pages forward" $?
tap_then "HowTo: page 1 of 5" $LEFT
check "left pages back" $?
tap_then "HowTo: page 5 of 5" $LEFT
check "left on page 1 wraps to the last page" $?
pixel_near $PAGE "148 103 189"
check "page 5 is drawn ($px)" $?
tap_then "HowTo: page 1 of 5" $RIGHT
check "right on the last page wraps to page 1" $?
# The taps are taken in their order: once the close has been taken, so
# has the tap on the menu's play button under the tutorial.
tap_at $PLAY
tap_at $CLOSE
log_wait "HowTo: closed" 5
check "close ends the tutorial" $?
check "the menu under the tutorial takes no tap" $([ "$(log_count 'Menu: button play')" -eq 0 ]; echo $?)

# Play, the pause menu: resume, then end.
tap_at $PLAY
log_wait "Game state 14 -> 17" 20
check "play loads the first level" $?
log_wait "Menu: Data/MenuPause/0720/Level.ini" 5
check "the pause menu is loaded with the level" $?
# A new player's first level opens the tutorial pages: their close button.
log_wait "Tutorial: page 1" 10 && tap_then "HowTo: closed" 1090 110
xdotool key --window "$wid" Escape
log_wait "Game state 17 -> 22" 5
check "the back key pauses the level" $?
# The pause menu takes taps from its first frame.
tap_at $RESUME
log_wait "Game state 22 -> 17" 5
check "resume returns to the level" $?
# Paused again at once, while the menu is still fading out: it fades in
# again.
xdotool key --window "$wid" Escape
log_wait "Game state 17 -> 22" 5 2
pixel_near $END_PX "165 86 58"
check "the pause menu is shown again ($px)" $?
tap_at $END
log_wait "Game state 30 -> 5" 10
check "end leaves the level for the menu" $?
check "the level is reported aborted" $(grep -q '>>> PICT_Level (.*Result: Aborted' "$log"; echo $?)
log_wait "Menu: Data/MenuMain/0720/Level.ini" 10 2
check "the main menu is loaded again" $?

# Quit asks: No keeps the program, Yes ends it. The box takes answers once
# it has faded in.
tap_at $QUIT
log_wait 'ShowMessageBox: shown' 60 1
xdotool key --window "$wid" Escape
log_wait 'Menu: "Do you really want to quit?" answered 0' 5
check "quit asks, and No is heard" $?
tap_at $QUIT
log_wait 'ShowMessageBox: shown' 60 2
# The program asked again: it went on after No.
check "No keeps the program" $([ $? -eq 0 ] && kill -0 "$pid" 2>/dev/null && ! grep -q 'Game state 5 -> 37' "$log"; echo $?)
xdotool key --window "$wid" Return
log_wait 'Menu: "Do you really want to quit?" answered 1' 5
check "Yes is heard" $?
for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
close_and_wait "$pid"
check "Yes ends the program with 0 ($code)" $([ "$code" -eq 0 ]; echo $?)
"$kit" profile "$profile" "$pass" >"$work/profile.txt" 2>&1
check "the profile keeps the sound off" $(grep -qE '^0/SoundVolume=0(\.0*)?$' "$work/profile.txt"; echo $?)
check "the profile keeps the music off" $(grep -qE '^0/MusicVolume=0(\.0*)?$' "$work/profile.txt"; echo $?)
check "no sanitizer report" $(! grep -q 'AddressSanitizer\|runtime error\|LeakSanitizer' "$work/out.txt"; echo $?)
[ "$failures" -eq 0 ] || { echo "--- log"; tail -n 40 "$log"; tail -20 "$work/out.txt"; grep Volume "$work/profile.txt"; }
finish "picture menu"
