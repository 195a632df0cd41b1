#!/usr/bin/env bash
# A system message box over the game in full screen under a window manager
# (openbox): the developer menu's "Show Log" box, opened over a level and
# answered with Return, never minimises the game. The window stays mapped and
# full screen, the focus comes back to it, the game resumes and stays resumed
# (the focus loss the box caused is the only one), and the level's clock runs
# (the won level's end screen takes taps after a second of game time). A real
# focus loss to another window in full screen still minimises the game and
# suspends it; activated again, it comes back in full screen and runs on.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
kit="$src/tests/roadkit.py"

need_openbox
# The screen of the window size the other road tests use: full screen then
# has the same scene, and the same pixels.
start_xvfb 1280x720 || exit 1
new_work_dir
unset ZUMR_MSGBOX_ANSWER
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/share"
mkdir -p "$XDG_CONFIG_HOME"
start_openbox "$work/openbox.txt"
r=$?
at_exit "kill $wm 2>/dev/null"
require "the window manager runs" $r

game="$work/game"
product_install ZUMR "$game" || exit 1
product_start "$game" ZUMR -dipsw=80000000 -f=1
require "the window appears" $([ -n "$wid" ]; echo $?)

wm_state() { # the window's state as the window manager keeps it: Normal, Iconic, or nothing
  xprop -id "$wid" WM_STATE 2>/dev/null | sed -n 's/.*window state: *//p'
}
full_screen() { # mapped, not iconified, and full screen in the window manager's eyes
  xprop -id "$wid" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN &&
    [ "$(wm_state)" = Normal ] &&
    [ "$(map_state)" = IsViewable ]
}
iconic() { [ "$(wm_state)" = Iconic ]; }

log_wait "Level select: 4 levels" 180
require "the menu is up" $?
wait_until full_screen
check "the game starts in full screen" $?
frame_settled "$work/menu.ppm" white 10 0.002 '320x80+880+150'
require "the menu is drawn: its play button's text holds still" $?
show_log_over_level
wait_until focus_is "$box"
check "the box takes the focus" $?
regained="$(log_count "Window: focus regained")"
xdotool key --window "$box" Return 2>/dev/null
log_wait "Window: focus regained" "" "$((regained + 1))"
check "answered, the game resumes" $?
wait_until focus_is "$wid"
require "the game's window has the focus again" $?
full_screen; r=$?
require "the game is still full screen, not minimised (state $(wm_state))" $r

# Back to the level, every item found: the game runs on its clock again. The
# focus is not lost again meanwhile, nor the window minimised.
xdotool key --window "$wid" Tab
"$kit" clicks "$game/$level" "$game/Data/HUD/0720/Level.ini" "$log" >"$work/clicks.txt"
items="$(wc -l <"$work/clicks.txt")"
check "the level asks for items ($items in $level)" $([ "$items" -gt 0 ]; echo $?)
while read -r cx cy; do
  found="$(log_count 'Level: item [0-9]* found')"
  tap_at "$cx" "$cy"
  log_wait 'Level: item [0-9]* found' "" "$((found + 1))" || break
done <"$work/clicks.txt"
log_wait "Result: Won"
check "the level is won" $?
log_wait "End screen: state 18 takes taps"
check "the level's clock runs: the end screen takes taps after a second of game time" $?
check "the focus was lost once, to the box ($(log_count "Window: focus lost") losses)" \
  $([ "$(log_count "Window: focus lost")" -eq 1 ]; echo $?)
check "and regained once ($(log_count "Window: focus regained"))" \
  $([ "$(log_count "Window: focus regained")" -eq 1 ]; echo $?)
full_screen; r=$?
check "the game is full screen (state $(wm_state))" $r
tap_at 640 300
log_wait "Game state 18 -> 5"
check "a tap returns to the menu" $?

# A real focus loss: another window comes up over the full-screen game and
# the window manager gives it the focus; the game minimises itself and is
# suspended.
lost="$(log_count "Window: focus lost")"
waits="$(log_count "Game state 32 -> 33")"
other_window
xdotool windowactivate "$owid" 2>/dev/null
log_wait "Window: focus lost" "" "$((lost + 1))"
check "another window takes the focus: the game is suspended" $?
wait_until iconic
check "and minimised" $?
log_wait "Game state 32 -> 33" "" "$((waits + 1))"
check "it waits for a tap" $?
regained="$(log_count "Window: focus regained")"
xdotool windowactivate "$wid" 2>/dev/null
log_wait "Window: focus regained" "" "$((regained + 1))"
check "activated again, it has the focus" $?
wait_until full_screen
check "and is full screen again" $?
# The focus back, the menu runs again: its play button starts a level.
tap_until 1040 190 "Game state 5 -> 14" "$(($(log_count "Game state 5 -> 14") + 1))"
check "the menu runs again" $?
check "the focus stays: lost $(log_count "Window: focus lost") times, regained $(log_count "Window: focus regained")" \
  $([ "$(log_count "Window: focus lost")" -eq "$((lost + 1))" ] &&
    [ "$(log_count "Window: focus regained")" -eq "$((regained + 1))" ]; echo $?)

close_and_wait "$pid" "$wid"
check "exit code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
[ "$failures" -eq 0 ] || { echo "--- log"; grep -n "Window:\|Game state" "$log" | tail -n 40; echo "--- output"; tail -n 20 "$work/out.txt"; }
finish "msgbox fullscreen"
