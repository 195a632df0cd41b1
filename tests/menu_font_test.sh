#!/usr/bin/env bash
# The level-select menu and the pause text look the same at every visit,
# whatever screen came before: frames read back from the real program (the
# level viewer's demo data, DIP switch 0x80000000) are compared with those of
# their first display. The menu is seen again after the quit hint's toast,
# after a level left by its pause button, after one left by Esc, after one won
# through the developer menu's "Cheat: Win", and after the developer menu was
# open over it; the pause text after a level. Pictures of a failed check stay
# in the build folder.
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
xdotool windowfocus --sync "$wid" 2>/dev/null

# The list and the buttons, above the place of the status toast.
MENU='1140x490+70+145'
PLAY="1040 190"; PAUSE="200 670"; QUIT="1040 590"
# Text four times too large, or in another face, changes thousands of them.
MOST=150
# The menu comes with a fade from black: its pictures are taken once the
# program has logged the fade's end (with the deadline of a start, for a very
# busy machine).
MENU_FADED="Screen: faded in, game state 5"

# A start on a loaded machine (the sanitized build, a software renderer) can
# take longer than a minute.
log_wait "Level select: 4 levels" 180
require "the menu is up" $?
log_wait "$MENU_FADED" 180
check "the menu fades in" $?
# The play button's text, then a frame that holds still: the first display.
frame_settled "$work/menu-first.ppm" white 10 0.002 '320x80+880+150'
require "the menu is drawn: its play button's text holds still" $?
frame_steady "$work/menu-first.ppm" "$MENU"
check "the menu's first display holds still" $?

menu_again() { # name: the menu's frame after that step, checked against the first display
  frame_like "$work/menu-$1.ppm" "$work/menu-first.ppm" "$MENU" "$MOST"
  check "the menu after $1 looks as at its first display ($changed pixels differ)" $?
}

# Another window takes the focus: the pause text; a tap resumes.
other_window
pause_first() { # the first focus loss: the pause text's picture once it holds still
  xdotool windowfocus --sync "$owid" 2>/dev/null
  log_wait "Game state 32 -> 33"
  check "a focus loss pauses the game" $?
  frame_steady "$work/pause-first.ppm" 1280x720+0+0
  check "the pause text's first display holds still" $?
}
pause_again() { # name: the pause text after that step, checked against its first display
  local n
  n="$(log_count "Game state 32 -> 33")"
  xdotool windowfocus --sync "$owid" 2>/dev/null
  log_wait "Game state 32 -> 33" "" "$((n + 1))"
  frame_like "$work/pause-$1.ppm" "$work/pause-first.ppm" 1280x720+0+0 "$MOST"
  check "the pause text after $1 looks as at its first display ($changed pixels differ)" $?
}
resume() { # name: a tap on the window takes the focus back and resumes the game. The click that
  # hands the focus back also reaches the menu once it has resumed: it lands below the list and the
  # buttons, where it selects nothing.
  local n resumed
  n="$(log_count "Window: focus regained")"
  tap_until 640 690 "Window: focus regained" "$((n + 1))"
  resumed=$?
  wait_until focus_is "$wid"
  check "a tap on the window gives it the focus back after $1" $?
  check "and resumes the game" "$resumed"
}
pause_first
resume "the first focus loss"

# Esc once in the menu: the quit hint's toast at the bottom.
xdotool key --window "$wid" Escape
log_wait "Back key: the quit hint is shown"
check "Esc shows the quit hint" $?
menu_again "the quit hint"

play() { # a level from the menu, until it takes taps
  local n
  n="$(log_count "Level: takes taps")"
  tap_at $PLAY
  log_wait "Level: takes taps" "" "$((n + 1))"
  check "the menu's play button starts a level" $?
}

play
n="$(log_count "$MENU_FADED")"
tap_at $PAUSE
log_wait "Game state 30 -> 5"
check "the pause button leaves the level" $?
log_wait "$MENU_FADED" 180 "$((n + 1))"
check "the menu fades in after a level left by its pause button" $?
menu_again "a level left by its pause button"

play
n="$(log_count "$MENU_FADED")"
xdotool key --window "$wid" Escape
log_wait "Game state 30 -> 5" "" 2
check "Esc leaves the level" $?
log_wait "$MENU_FADED" 180 "$((n + 1))"
check "the menu fades in after a level left by Esc" $?
menu_again "a level left by Esc"
pause_again "a level"
resume "a focus loss after a level"

play
n="$(log_count "$MENU_FADED")"
dev_menu
check "the developer menu opens over the level" $?
row_tap 0 right
log_wait "Result: Won" 10
check "Cheat: Win wins the level" $?
log_wait "End screen: .*takes taps"
require "the won level's end screen takes taps" $?
tap_at 640 300
log_wait "Game state 18 -> 5"
check "the won level returns to the menu" $?
log_wait "$MENU_FADED" 180 "$((n + 1))"
check "the menu fades in after a won level" $?
menu_again "a won level"

# The developer menu over the level-select menu, opened and closed.
dev_menu
check "the developer menu opens over the menu" $?
xdotool key --window "$wid" Tab
menu_again "the developer menu"

tap_at $QUIT
close_and_wait "$pid"
check "quit ends the program with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)

[ "$failures" -eq 0 ] || {
  echo "--- last log"; tail -n 30 "$log"
  for f in "$work"/*.ppm; do keep_frame "$f"; done
}
finish "menu font"
