#!/usr/bin/env bash
# Full screen, a window of another size and Alt+Enter between them, in the
# real program on a screen larger than its window (ZUMR on 1920x1080) and on
# one of the window's size (WYLT on 1280x720): the menu and a level with its
# HUD fill the window as a fresh start in a window shows them, scaled (the
# pictures are compared scaled down), at start, after each toggle and after
# each resize; a window of another aspect shows the scene whole with black
# bars above and below. A full-screen start on a screen of 1920x1080 shows
# what a 1920x1080 window shows (the same layout and letters), and on a
# screen wider than 16:9 (2560x1080), full screen and a 1280x480 window show
# menu and level in the middle 16:9 of the frame, with bars at the sides,
# as a fresh 16:9 start shows them, and take clicks where they draw.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
new_work_dir

# How far a picture may lie from another (normalised RMSE of the pictures
# scaled to 320x180). From the fresh start in a window: the fonts' and
# pictures' own sizes differ with the scene chosen at start (0.04 or less);
# from the same screen earlier in the same run only the scaling differs. A
# screen laid out for another size, drawn unscaled or cut off lies at 0.05
# and more from either.
fresh_limit=0.06
same_limit=0.015

grab_small() { # crop: the window's picture in frame.ppm and its crop (the whole without one)
  # scaled to 320x180 as -scale scales it in now.ppm, in one run of the frame tool
  zumr_frame shot "$wid" "$work/frame.ppm" small - "$work/now.ppm" 320x180 "$1" 2>/dev/null
}
distance() { # a b: the normalised RMSE of two pictures of one size (compare -metric RMSE's)
  zumr_frame distance "$1" "$2" 2>/dev/null
}
below() { # value limit
  awk -v d="${1:-1}" -v l="$2" 'BEGIN { exit !(d < l) }'
}
# The program logs "Screen: at rest, WxH, ..." once its screen has come to
# rest after a change (no fade, no button popping in, the same size two
# frames in a row). A step marks where its screen's change begins; the
# screen is read after a rest line newer than the mark.
rest_mark=0
mark() { # [pattern]: the mark is now, or (with the pattern) the last log line that matches
  if [ -n "${1:-}" ]; then
    rest_mark="$(awk -v p="$1" '/Screen: at rest/ { n++ } $0 ~ p { m = n } END { print m + 0 }' "$log" 2>/dev/null)"
  else
    rest_mark="$(log_count "Screen: at rest")"
  fi
}
rest_logged() { # WxH: the program logged its screen at rest at that size after the mark
  [ "$(log_count "Screen: at rest")" -gt "${rest_mark:-0}" ] &&
    grep "Screen: at rest" "$log" | tail -n 1 | grep -q "Screen: at rest, $1,"
}
within() { # [fresh reference [start reference]]: now.ppm lies within the limits of those given;
  # its distances from them in dist and dist_start
  local ok=0
  dist=1 dist_start=1
  [ -n "${1:-}" ] && { dist="$(distance "$1" "$work/now.ppm")"; below "$dist" "$fresh_limit" || ok=1; }
  [ -n "${2:-}" ] && { dist_start="$(distance "$2" "$work/now.ppm")"; below "$dist_start" "$same_limit" || ok=1; }
  return "$ok"
}
at_rest() { # crop [fresh reference [start reference]]: once the program has logged its screen at
  # rest at the window's size (up to 60 s), one picture of it, when it lies within the limits of
  # the references given; else (no rest logged, or not within) pictures until two in a row are
  # alike and the last lies within them, up to 60 s. The last picture in frame.ppm, scaled down
  # (its crop) in now.ppm, its distances from them in dist and dist_start
  local t0=$SECONDS d size
  size="$(win_size | tr ' ' x)"
  if wait_until rest_logged "$size"; then
    grab_small "$1"
    within "${2:-}" "${3:-}" && return 0
  fi
  t0=$SECONDS
  grab_small "$1"
  while :; do
    mv "$work/now.ppm" "$work/before.ppm" 2>/dev/null
    grab_small "$1"
    d="$(distance "$work/now.ppm" "$work/before.ppm")"
    below "$d" 0.005 && within "${2:-}" "${3:-}" && return 0
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
  done
}
shows() { # what screen size [crop]: waits for the window to have the size and for the screen
  # (menu or level) to come to rest, as the fresh start in a window showed it (in the crop); the
  # first time in a run that picture is kept, and later ones are measured against it as well
  local what="$1" ref="$work/$2.ppm" start="$work/$2.start.ppm" crop="${4:-}"
  wait_until size_is "$3"
  check "$what: the window is $3" $?
  if [ -f "$start" ]; then
    at_rest "$crop" "$ref" "$start"
    check "$what: the screen fills it as a fresh start in a window shows it ($dist)" \
      $(below "$dist" "$fresh_limit"; echo $?)
    check "$what: the screen is the one of this run's start, scaled ($dist_start)" \
      $(below "$dist_start" "$same_limit"; echo $?)
  else
    at_rest "$crop" "$ref"
    check "$what: the screen fills it as a fresh start in a window shows it ($dist)" $?
    cp "$work/now.ppm" "$start"
  fi
}
toggle() { # Alt+Enter between full screen and a window
  mark
  alt_enter
}
level_shown() { # waits for the level to take taps, the mark at the end of its fade-in (its screen
  # may rest from that frame on, before it takes taps)
  log_wait "Level: takes taps"
  local r=$?
  mark "Screen: faded in"
  return "$r"
}
resize() { # WxH
  mark
  xdotool mousemove 0 0
  xdotool windowsize "$wid" "${1%x*}" "${1#*x}"
}
same_as() { # what name: the screen at rest (now.ppm) is that of the fresh start $name.ppm, but
  # for the scaling
  local d
  d="$(distance "$work/$2.ppm" "$work/now.ppm")"
  check "$1 ($d)" $(below "$d" "$same_limit"; echo $?)
}
bars_beside() { # what WxH+X+Y: the window's picture at rest (frame.ppm) is black outside that
  # crop, left and right
  local g="$2" w h x
  w="${g%%x*}"; h="${g#*x}"; h="${h%%+*}"; x="${g#*+}"; x="${x%%+*}"
  check_share "$1: a black bar on the left" "$work/frame.ppm" black 1 0.99 "$((x - 8))x$h+0+0"
  check_share "$1: a black bar on the right" "$work/frame.ppm" black 1 0.99 "$((x - 8))x$h+$((x + w + 8))+0"
}
paused() { # the level loses the focus to the screen (no window manager gives it to anyone
  # else): the game waits for a tap with its pause line at the bottom; at rest in now.ppm
  local n
  n="$(log_count "Game state 32 -> 33")"
  xdotool mousemove 0 0
  xdotool windowfocus "$(xwininfo -root | awk '/Window id:/ {print $4}')" 2>/dev/null
  log_wait "Game state 32 -> 33" "" "$((n + 1))"
  mark "Game state 32 -> 33"
  at_rest ""
}
resumed() { # a tap on the level: it has the focus and plays again
  local n
  n="$(log_count "Game state 33 -> ")"
  tap_until $(at 0.5 0.5) "Game state 33 -> " "$((n + 1))"
  wait_until focus_is "$wid"
}
references() { # name [suffix [options...]]: the menu (menu<suffix>.ppm) and the first level
  # (level<suffix>.ppm) of a fresh start in a window (of the options' size), once each has come
  # to rest; enter_menu and play reach them. With pause_ref set, also the level paused for the
  # lost focus (paused<suffix>.ppm)
  local sfx="${2:-}"
  product_start "$game" "$1" "${@:3}"
  require "$1 in a window: the window appears" $([ -n "$wid" ]; echo $?)
  [ -n "$wid" ] || return 1
  enter_menu
  xdotool mousemove 0 0
  at_rest ""
  check "$1 in a window: the menu comes to rest" $?
  cp "$work/now.ppm" "$work/menu$sfx.ppm"
  play
  level_shown
  xdotool mousemove 0 0
  at_rest ""
  check "$1 in a window: the level comes to rest" $?
  cp "$work/now.ppm" "$work/level$sfx.ppm"
  if [ -n "${pause_ref:-}" ]; then
    paused
    check "$1 in a window: the paused level comes to rest" $?
    cp "$work/now.ppm" "$work/paused$sfx.ppm"
  fi
  close_and_wait "$pid" "$wid"
  rm -f "$work"/*.start.ppm
}

# ---- ZUMR on a screen larger than its window: full screen picks the scene
# of 1080 lines, the window that of 720. The scene is chosen once, at start:
# every screen of a full-screen start is measured against the fresh window of
# 1080 lines (the 720-line scene letters its menu smaller) ----
start_xvfb 1920x1080 || exit 1
game="$work/zumr"
product_install ZUMR "$game" || exit 1
enter_menu() {
  log_wait "Screen: faded in, game state 5"
  mark "Screen: faded in, game state 5"
}
play() { tap_at $(at 0.8125 0.264); } # the level-select menu's play button
references ZUMR
# A window of the screen's size: the scene of 1080 lines, and its fonts.
pause_ref=1 references ZUMR 1080 -w=1920 -h=1080

# (-w and -h of 1280x720 are given, as product_start does.)
product_start "$game" ZUMR -f=1
require "ZUMR full screen: the window appears" $([ -n "$wid" ]; echo $?)
if [ -n "$wid" ]; then
  enter_menu
  xdotool mousemove 0 0
  shows "ZUMR full screen: the menu" menu1080 1920x1080
  same_as "ZUMR full screen start: the menu laid out and lettered as in a 1920x1080 window" menu1080
  toggle
  shows "ZUMR Alt+Enter to a window: the menu" menu1080 1280x720
  resize 960x960
  shows "ZUMR square window: the menu" menu1080 960x960 960x540+0+210
  check_share "ZUMR square window: a black bar above" "$work/frame.ppm" black 1 0.99 960x200+0+0
  check_share "ZUMR square window: a black bar below" "$work/frame.ppm" black 1 0.99 960x200+0+760
  toggle
  shows "ZUMR Alt+Enter to full screen: the menu" menu1080 1920x1080
  play
  level_shown
  xdotool mousemove 0 0
  shows "ZUMR full screen: the level" level1080 1920x1080
  same_as "ZUMR full screen start: the level and its HUD as in a 1920x1080 window" level1080
  paused
  same_as "ZUMR full screen start: the pause line as in a 1920x1080 window" paused1080
  resumed
  check "ZUMR full screen: a tap resumes the level" $?
  toggle
  shows "ZUMR Alt+Enter to a window: the level" level1080 1280x720
  resize 960x540
  shows "ZUMR window resized: the level" level1080 960x540
  check "ZUMR: the level is the 1080-line one of the start" \
    $(grep -q "Level 1: Data/H01/1080/Level.ini" "$log"; echo $?)
  close_and_wait "$pid" "$wid"
fi
kill "$XVFB_PID" 2>/dev/null
wait "$XVFB_PID" 2>/dev/null

# ---- ZUMR on a screen wider than 16:9: menu and level keep the middle 16:9
# of the frame, with bars at the sides, full screen and in a window ----
start_xvfb 2560x1080 || exit 1
rm -f "$work"/*.start.ppm
product_start "$game" ZUMR -f=1
require "ZUMR full screen on 2560x1080: the window appears" $([ -n "$wid" ]; echo $?)
if [ -n "$wid" ]; then
  enter_menu
  xdotool mousemove 0 0
  shows "ZUMR full screen on 2560x1080: the menu in the middle" menu1080 2560x1080 1920x1080+320+0
  same_as "ZUMR full screen on 2560x1080: the menu of a 1920x1080 window" menu1080
  bars_beside "ZUMR full screen on 2560x1080: the menu" 1920x1080+320+0
  toggle
  wait_until size_is 1280x720
  resize 1280x480
  shows "ZUMR 1280x480 window: the menu in the middle" menu1080 1280x480 854x480+213+0
  bars_beside "ZUMR 1280x480 window: the menu" 854x480+213+0
  tap_at $((213 + 854 * 13 / 16)) $((480 * 264 / 1000)) # the play button where it is drawn
  level_shown
  check "ZUMR 1280x480 window: the play button takes the click" $?
  xdotool mousemove 0 0
  shows "ZUMR 1280x480 window: the level in the middle" level1080 1280x480 854x480+213+0
  bars_beside "ZUMR 1280x480 window: the level" 854x480+213+0
  toggle
  shows "ZUMR Alt+Enter to full screen on 2560x1080: the level in the middle" level1080 2560x1080 1920x1080+320+0
  same_as "ZUMR full screen on 2560x1080: the level of a 1920x1080 window" level1080
  bars_beside "ZUMR full screen on 2560x1080: the level" 1920x1080+320+0
  close_and_wait "$pid" "$wid"
fi
kill "$XVFB_PID" 2>/dev/null
wait "$XVFB_PID" 2>/dev/null

# ---- WYLT on a screen of its window's size: full screen shows its scene
# of 480 lines stretched over the screen, as a window does ----
start_xvfb 1280x720 || exit 1
game="$work/wylt"
product_install WYLT "$game" || exit 1
enter_menu() { # the title takes a tap once it has faded in
  log_wait "Screen: faded in, game state 2"
  tap_until $(at 0.5 0.6) "Game state 2 -> 5"
  log_wait "Screen: faded in, game state 5"
  mark "Screen: faded in, game state 5"
}
play() { tap_at $(at 0.5 0.26); } # the main menu's play button
references WYLT

product_start "$game" WYLT -f=1
require "WYLT full screen: the window appears" $([ -n "$wid" ]; echo $?)
if [ -n "$wid" ]; then
  enter_menu
  xdotool mousemove 0 0
  shows "WYLT full screen: the menu" menu 1280x720
  resize 960x540
  shows "WYLT window resized: the menu" menu 960x540
  toggle
  shows "WYLT Alt+Enter to a window: the menu" menu 856x480
  toggle
  shows "WYLT Alt+Enter to full screen: the menu" menu 1280x720
  play
  level_shown
  xdotool mousemove 0 0
  shows "WYLT full screen: the level" level 1280x720
  resize 960x540
  shows "WYLT window resized: the level" level 960x540
  close_and_wait "$pid" "$wid"
fi
finish "window modes"
