#!/usr/bin/env bash
# The road of product WYLT in the real program, installed with its demo data
# set: the logo, the title picture with the window title in the title font
# and the "Menu" track, the GUI main menu "Data/MenuMain/MenuMain.ini", the
# two configured levels played in a row to the "Game" track (each won by
# finding its items), the outro with the credits after the last one (the
# "Game" track goes on), back in the menu with the "Menu" track (its labels
# as at its first display, also after the quit hint's toast), and quit.
# Particles: a found item throws sparkles (made blue here, so that frames
# read back tell them from the level's pictures); the second level has rain
# (its configuration's Envs) that moves on frames read back and whose looped
# tone is in the wave capture, while the first level stays still and quiet.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/menukit.sh"
kit="$src/tests/roadkit.py"

start_xvfb || exit 1
new_work_dir
game="$work/game"
product_install WYLT "$game" || exit 1
cfg="$game/Data/Res/Cfg/WYLT.cfg.txt"
grep -v '^Particles\.c\(Beg\|End\)=' "$cfg" >"$cfg.new"
printf 'Particles.cBeg=0.0,0.0,1.0,1.0\nParticles.cEnd=0.0,0.0,1.0,1.0\n' >>"$cfg.new"
mv "$cfg.new" "$cfg"
wave_capture

product_start "$game" WYLT
require "the window appears" $([ -n "$wid" ]; echo $?)
read -r w h <<<"$(win_size)"
check "the window has the 480-line scene (${w}x$h)" $([ "$w" = 856 ] && [ "$h" = 480 ]; echo $?)

# The logo stays for its 2 s only, and a loaded machine takes long for one
# picture of the window: the program says when the logo's first whole frame
# is on the screen, and is stopped while it is grabbed.
held_frame "^Frame presented: logo faded in" "$work/logo.ppm"
check "the logo's whole frame is presented and grabbed" $?
log_wait "Game state 0 -> 1"
check "the logos come first" $?
log_wait "Game state 1 -> 2"
check "the logo ends by itself" $?
# The demo logo: white letters on a dark blue-grey.
check_share "the logo is drawn: its dark blue-grey" "$work/logo.ppm" '#101820' 8 0.5
frame_with "$work/title.ppm" '#FADFF7' 6 0.05 '420x60+204+60'
# The window title "Demo Word Hunt" in the title font's pink at (204, 64).
check_share "the title font draws the window title" "$work/title.ppm" '#FADFF7' 6 0.05 '420x60+204+60'
# A busy machine may start the track late.
music_is Menu
check "the Menu track plays on the title (drones Menu/Game $heard)" $?

# The title takes a tap once it has faded in.
log_wait "Screen: faded in, game state 2"
tap_at 400 300
log_wait "Game state 2 -> 5"
check "a tap leads from the title to the menu" $?
# The GUI main menu takes taps from its first frame.
frame_with "$work/menu.ppm" '#3a6ea5' 4 0.08
check_share "the GUI main menu is drawn: its buttons' blue" "$work/menu.ppm" '#3a6ea5' 4 0.08
# The menu's first display, once it holds still, for the later visits: its
# labels keep their face and size whatever screen came before.
MENU="856x400+0+0" # above the place of the status toast
frame_steady "$work/menu-first.ppm" "$MENU"
check "the menu's first display holds still" $?
menu_again() { # name: the menu's frame after that step, checked against the first display
  frame_like "$work/menu-$1.ppm" "$work/menu-first.ppm" "$MENU" 100
  check "the menu after $1 looks as at its first display ($changed pixels differ)" $?
}
music_is Menu
check "the main menu keeps the Menu track (drones Menu/Game $heard)" $?

# The main menu's buttons: play 9002, mode 9003, quit 9009.
PLAY="428 125"; QUIT="428 348"
SCENE="856x400+0+0" # the level picture above the HUD
RAIN_HZ=1250        # the tone of Data/Res/Sfx/Rain.wav
ms() { date +%s%3N; }
scene_changed() { # grabs a frame into b.ppm: the scene pixels that differ between a.ppm and it
  local n
  n="$(zumr_frame shot "$wid" "$work/b.ppm" changed "$work/a.ppm" - "$SCENE" 2>/dev/null)"
  echo "${n:-0}"
}
scene_moves() { # grabs frames after a first one until one differs from it in more than 300 scene
  # pixels, up to the floor; moved is the most pixels changed
  local t0=$SECONDS n
  moved=0
  frame_of "$work/a.ppm"
  while [ $((SECONDS - t0)) -lt "$wait_floor" ]; do
    n="$(scene_changed)"
    [ "$n" -gt "$moved" ] && moved=$n
    [ "$moved" -gt 300 ] && return 0
  done
  return 1
}
scene_still() { # grabs frames after a first one for at least 2 s (three or more, however slowly the
  # machine draws them): 0 when none differs from it in 20 scene pixels or more; moved is the most
  local since n grabs=0
  moved=0
  frame_of "$work/a.ppm"
  since=$(ms)
  while [ "$grabs" -lt 3 ] || [ $(($(ms) - since)) -lt 2000 ]; do
    n="$(scene_changed)"
    grabs=$((grabs + 1))
    [ "$n" -gt "$moved" ] && moved=$n
    [ "$moved" -lt 20 ] || return 1
  done
  return 0
}
play_level() { # number folder weather(0/1): waits for the level and finds its items
  log_wait "Level $1: Data/$2/0480/Level.ini" 20
  check "level $1 ($2) loads" $?
  # The level takes taps once it has faded in.
  wait_after "Level $1: Data/$2/0480/Level.ini" "Screen: faded in, game state 17"
  check "level $1 fades in" $?
  local first=1 sparks=0 t0
  local play_start play_end share
  play_start="$(stat -c %s "$capture" 2>/dev/null || echo 0)"
  if [ "$3" = 1 ]; then
    scene_moves
    check "level $1 has weather: the scene moves on frames read back ($moved pixels changed)" $?
  else
    scene_still
    check "level $1 has no weather: the scene stands still ($moved pixels changed)" $?
  fi
  music_is Game
  check "level $1 plays the Game track (drones Menu/Game $heard)" $?
  frame_of "$work/before.ppm"
  "$kit" clicks "$game/Data/$2/0480/Level.ini" "$game/Data/HUD/0480/Level.ini" "$log" >"$work/clicks.txt"
  while read -r x y; do
    tap_at "$x" "$y"
    if [ "$first" = 1 ] && [ "$3" = 0 ]; then
      # The first find throws sparkles around the item while it is taken.
      t0=$SECONDS
      while [ $((SECONDS - t0)) -lt "$wait_floor" ]; do
        sparks="$(zumr_frame shot "$wid" "$work/after.ppm" lit "$work/before.ppm" - "$SCENE" b </dev/null 2>/dev/null)"
        [ "${sparks:-0}" -ge 150 ] && break
      done
      check "a found item throws sparkles ($sparks blue pixels)" $([ "${sparks:-0}" -ge 150 ]; echo $?)
    fi
    first=0
  done <"$work/clicks.txt"
  log_wait "No: $1, Tries: 1, Result: Won" 15
  check "level $1 is won ($(wc -l <"$work/clicks.txt") items)" $?
  play_end="$(stat -c %s "$capture" 2>/dev/null || echo 0)"
  share="$("$kit" hum "$capture" "$RAIN_HZ" "$play_start" "$play_end")"
  if [ "$3" = 1 ]; then
    check "level $1: the rain loop sounds all through the play (share $share)" \
      $(awk -v s="${share:-0}" 'BEGIN { exit !(s > 0.7) }'; echo $?)
  else
    check "level $1: no rain sound (share $share)" $(awk -v s="${share:-1}" 'BEGIN { exit !(s < 0.05) }'; echo $?)
  fi
}
tap_at $PLAY
play_level 1 H01 0
# The won screen takes a tap a second after it came.
wait_after "Game state 17 -> 18" "End screen: state 18 takes taps"
tap_at 400 300
log_wait "Game state 18 -> 13"
check "the won level goes on to the next one" $?
play_level 2 H02 1
wait_after "Game state 17 -> 18" "End screen: state 18 takes taps"
tap_at 400 300
log_wait "Game state 18 -> 31"
check "the last level leads to the outro" $?
# The outro's music is looked at once it has ended (it runs out by itself on
# its own time): it lasts more than 5 s, so the capture from 2 s to 5 s
# after it began is its own.
outro_from="$(capture_size)"
outro_first_tap 400 300
# Pictures of the outro, grabbed in the background while it is tapped (the
# credits run out by themselves some 15 s after it began, so the taps do not
# wait for the pictures) and looked at once it has ended.
grab_until "Game state 31 -> 5" "$work/outro" 50 0.1
# Tapped again, each tap once the program has logged the one before, until
# one comes after the first 5 s.
outro_end 400 300
wait "$grabber"
best_grab "$work/outro" white "$work/outro.ppm"
check_share "the outro picture is drawn: its light blue" "$work/outro.ppm" '#add8e6' 25 0.02
check_share "the credits scroll over it: white text" "$work/outro.ppm" white 8 0.002
log_wait "Game state 31 -> 5"
check "a tap after 5 s returns to the menu" $?
menu_again "the outro"
heard="$(music_levels $((outro_from + 2 * capture_bps)) $((outro_from + 5 * capture_bps)))"
check "the outro keeps the Game track (drones Menu/Game $heard)" \
  $([ "${heard#*/}" -gt 1000 ] && [ "${heard%/*}" -lt 300 ]; echo $?)
music_is Menu
check "back in the main menu, the Menu track again (drones Menu/Game $heard)" $?
# Esc once: the quit hint's toast at the bottom.
xdotool key --window "$wid" Escape
log_wait "Back key: the quit hint is shown"
check "Esc in the menu shows the quit hint" $?
menu_again "the quit hint"
# The GUI main menu takes taps from its first frame.
tap_at $QUIT
close_and_wait "$pid"
check "quit ends the program with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
"$kit" profile "$profile" WYLT-demo >"$work/profile.txt" 2>&1
check "the profile keeps the last level" $(grep -qx '0/OSEnv.dwLvlNo=1' "$work/profile.txt"; echo $?)

[ "$failures" -eq 0 ] || { echo "--- last log"; tail -n 30 "$log"; for f in "$work"/*.ppm; do keep_frame "$f"; done; }
finish "WYLT road"
