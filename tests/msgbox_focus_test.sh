#!/usr/bin/env bash
# The focus around a system message box, in the real program on a display
# without a window manager: the developer menu's "Show Log" box, opened over
# a level, takes the keyboard focus and suspends the game; answered with
# Return it hands the focus back to the game's window, and the game resumes:
# the log says so (with the level's state, not a stale one), the sound is
# heard again (a hit's click sound in OpenAL's wave output) and the game
# clock runs again (the level won through the developer menu's "Cheat: Win":
# its end screen takes taps once a second of game time has passed). Then
# another window takes the focus, and a click on the game's window takes it
# back; and the developer menu closed while another window holds the focus
# leaves the game suspended until a tap.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
kit="$src/tests/roadkit.py"

start_xvfb || exit 1
new_work_dir
export ALSOFT_CONF="$work/alsoft.conf"
unset ALSOFT_DRIVERS ZUMR_MSGBOX_ANSWER
capture="$work/capture.wav"
printf '[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n[wave]\nfile = %s\n' \
  "$capture" >"$ALSOFT_CONF"

game="$work/game"
product_install ZUMR "$game" || exit 1

product_start "$game" ZUMR -dipsw=80000000
require "the window appears" $([ -n "$wid" ]; echo $?)
# A start on a loaded machine (the sanitized build, a software renderer) can
# take longer than a minute.
log_wait "Level select: 4 levels" 180
require "the menu is up" $?
# The menu takes taps from the frame that opened it.
show_log_over_level
wait_until focus_is "$box"
check "the box takes the focus" $?
regained="$(log_count "Window: focus regained")"
xdotool key --window "$box" Return
wait_until focus_is "$wid"
check "answered, the box gives the focus back to the game's window" $?
log_wait "Window: focus regained" "" "$((regained + 1))"
check "the game resumes" $?
lost="$(grep "Window: focus lost" "$log" | tail -n 1)"
check "the focus loss names the level's state (${lost#*Window: })" \
  $(echo "$lost" | grep -q "suspended in state 17 (developer menu open)"; echo $?)

# Back to the level: an item found is followed by its click sound, heard in
# the capture once the sound is no longer muted.
xdotool key --window "$wid" Tab
"$kit" clicks "$game/$level" "$game/Data/HUD/0720/Level.ini" "$log" >"$work/clicks.txt"
items="$(wc -l <"$work/clicks.txt")"
check "the level asks for items ($items in $level)" $([ "$items" -gt 0 ]; echo $?)
play_start="$(capture_size)"
read -r cx cy <"$work/clicks.txt"
found="$(log_count 'Level: item [0-9]* found')"
tap_at "$cx" "$cy"
log_wait 'Level: item [0-9]* found' "" "$((found + 1))"
check "a hit finds an item" $?
heard() { [ "$("$kit" tones "$capture" 2000 "$play_start" "$(capture_size)")" -ge 1 ]; }
wait_until heard
heard_now="$("$kit" tones "$capture" 2000 "$play_start" "$(capture_size)")"
check "the hit is heard ($heard_now click sounds)" $([ "${heard_now:-0}" -ge 1 ]; echo $?)

# The developer menu again, where it was left, dragged back to its first
# rows: "Cheat: Win" wins the level.
dev_menu
check "Tab opens the developer menu again" $?
drag_rows down
stopped=$?
check "the menu scrolls back to its start (scroll ${scroll:-?})" $([ "$stopped" -eq 0 ] && [ "${scroll:-1}" -eq 0 ]; echo $?)
row_tap 0 right
log_wait "Result: Won"
check "Cheat: Win wins the level" $?
log_wait "End screen: state 18 takes taps"
check "the game clock runs: the end screen takes taps after a second of game time" $?
check "the game was not suspended again" \
  $(! grep -q "developer menu closed without the focus" "$log"; echo $?)
tap_at 640 300
log_wait "Game state 18 -> 5"
check "a tap returns to the menu" $?

# Another window takes the focus; a click on the game's window takes it back
# (without a window manager nobody else would).
other_window
lost="$(log_count "Window: focus lost")"
xdotool windowfocus --sync "$owid" 2>/dev/null
log_wait "Window: focus lost" "" "$((lost + 1))"
check "another window takes the focus: the game is suspended" $?
log_wait "Game state 32 -> 33"
regained="$(log_count "Window: focus regained")"
tap_at 100 700
wait_until focus_is "$wid"
check "a click on the game's window gives it the focus" $?
log_wait "Window: focus regained" "" "$((regained + 1))"
check "and the game resumes" $?

# The focus lost while the developer menu is open, and the menu closed
# before it comes back: the menu's state is suspended then, and a tap
# resumes it.
dev_menu
lost="$(log_count "Window: focus lost")"
xdotool windowfocus --sync "$owid" 2>/dev/null
log_wait "Window: focus lost" "" "$((lost + 1))"
check "the focus lost in the developer menu names the menu's state" \
  $(grep "Window: focus lost" "$log" | tail -n 1 | grep -q "suspended in state 5 (developer menu open)"; echo $?)
waits="$(log_count "Game state 32 -> 33")"
xdotool key --window "$wid" Tab
log_wait "developer menu closed without the focus, suspended in state 5"
check "the menu closed without the focus suspends the menu's state" $?
log_wait "Game state 32 -> 33" "" "$((waits + 1))"
check "and waits for a tap" $?
regained="$(log_count "Window: focus regained")"
tap_at 100 700
log_wait "Window: focus regained" "" "$((regained + 1))"
check "a tap resumes" $?

close_and_wait "$pid" "$wid"
check "exit code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
[ "$failures" -eq 0 ] || { echo "--- log"; tail -n 40 "$log"; echo "--- output"; tail -n 20 "$work/out.txt"; }
finish "msgbox focus"
