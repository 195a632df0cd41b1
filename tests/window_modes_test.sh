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

grab_small() { # crop out: the window's picture (its crop when not "") scaled to 320x180 (xwd and a
  # box scaling are the cheapest there are)
  local crop=()
  [ -n "$1" ] && crop=(-crop "$1" +repage)
  xwd -silent -id "$wid" 2>/dev/null | convert xwd:- "${crop[@]}" -alpha off -scale '320x180!' "$2" 2>/dev/null
}
distance() { # a b: the normalised RMSE of two pictures of one size
  compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'
}
below() { # value limit
  awk -v d="${1:-1}" -v l="$2" 'BEGIN { exit !(d < l) }'
}
at_rest() { # crop [fresh reference [start reference]]: grabs the window, up to 60 s, until two
  # pictures in a row are alike (the screen has come to rest: no fade, no sliding buttons) and the
  # last lies within the limits of the references given; the last, scaled down (its crop), in
  # now.png, its distances from them in dist and dist_start
  local t0=$SECONDS d ok
  dist=1 dist_start=1
  grab_small "$1" "$work/now.png"
  while :; do
    mv "$work/now.png" "$work/before.png" 2>/dev/null
    grab_small "$1" "$work/now.png"
    d="$(distance "$work/now.png" "$work/before.png")"
    if below "$d" 0.005; then
      ok=0
      [ -n "${2:-}" ] && { dist="$(distance "$2" "$work/now.png")"; below "$dist" "$fresh_limit" || ok=1; }
      [ -n "${3:-}" ] && { dist_start="$(distance "$3" "$work/now.png")"; below "$dist_start" "$same_limit" || ok=1; }
      [ "$ok" = 0 ] && return 0
    fi
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
  done
}
shows() { # what screen size [crop]: waits for the window to have the size and for the screen
  # (menu or level) to come to rest, as the fresh start in a window showed it (in the crop); the
  # first time in a run that picture is kept, and later ones are measured against it as well
  local what="$1" ref="$work/$2.png" start="$work/$2.start.png" crop="${4:-}"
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
    cp "$work/now.png" "$start"
  fi
}
resize() { # WxH
  xdotool mousemove 0 0
  xdotool windowsize "$wid" "${1%x*}" "${1#*x}"
}
same_as() { # what name: the screen at rest (now.png) is that of the fresh start $name.png, but
  # for the scaling
  local d
  d="$(distance "$work/$2.png" "$work/now.png")"
  check "$1 ($d)" $(below "$d" "$same_limit"; echo $?)
}
bars_beside() { # what WxH+X+Y: the window's picture is black outside that crop, left and right
  local g="$2" w h x
  w="${g%%x*}"; h="${g#*x}"; h="${h%%+*}"; x="${g#*+}"; x="${x%%+*}"
  frame_of "$work/frame.png"
  check_share "$1: a black bar on the left" "$work/frame.png" black 1 0.99 "$((x - 8))x$h+0+0"
  check_share "$1: a black bar on the right" "$work/frame.png" black 1 0.99 "$((x - 8))x$h+$((x + w + 8))+0"
}
paused() { # the level loses the focus to the screen (no window manager gives it to anyone
  # else): the game waits for a tap with its pause line at the bottom; at rest in now.png
  local n
  n="$(log_count "Game state 32 -> 33")"
  xdotool mousemove 0 0
  xdotool windowfocus "$(xwininfo -root | awk '/Window id:/ {print $4}')" 2>/dev/null
  log_wait "Game state 32 -> 33" "" "$((n + 1))"
  at_rest ""
}
resumed() { # a tap on the level: it has the focus and plays again
  local n
  n="$(log_count "Game state 33 -> ")"
  tap_until $(at 0.5 0.5) "Game state 33 -> " "$((n + 1))"
  wait_until focus_is "$wid"
}
references() { # name [suffix [options...]]: the menu (menu<suffix>.png) and the first level
  # (level<suffix>.png) of a fresh start in a window (of the options' size), once each has come
  # to rest; enter_menu and play reach them. With pause_ref set, also the level paused for the
  # lost focus (paused<suffix>.png)
  local sfx="${2:-}"
  product_start "$game" "$1" "${@:3}"
  require "$1 in a window: the window appears" $([ -n "$wid" ]; echo $?)
  [ -n "$wid" ] || return 1
  enter_menu
  xdotool mousemove 0 0
  at_rest ""
  check "$1 in a window: the menu comes to rest" $?
  cp "$work/now.png" "$work/menu$sfx.png"
  play
  log_wait "Level: takes taps"
  xdotool mousemove 0 0
  at_rest ""
  check "$1 in a window: the level comes to rest" $?
  cp "$work/now.png" "$work/level$sfx.png"
  if [ -n "${pause_ref:-}" ]; then
    paused
    check "$1 in a window: the paused level comes to rest" $?
    cp "$work/now.png" "$work/paused$sfx.png"
  fi
  close_and_wait "$pid" "$wid"
  rm -f "$work"/*.start.png
}

# ---- ZUMR on a screen larger than its window: full screen picks the scene
# of 1080 lines, the window that of 720 ----
start_xvfb 1920x1080 || exit 1
game="$work/zumr"
product_install ZUMR "$game" || exit 1
enter_menu() { log_wait "Screen: faded in, game state 5"; }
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
  shows "ZUMR full screen: the menu" menu 1920x1080
  same_as "ZUMR full screen start: the menu laid out and lettered as in a 1920x1080 window" menu1080
  alt_enter
  shows "ZUMR Alt+Enter to a window: the menu" menu 1280x720
  resize 960x960
  shows "ZUMR square window: the menu" menu 960x960 960x540+0+210
  frame_of "$work/frame.png"
  check_share "ZUMR square window: a black bar above" "$work/frame.png" black 1 0.99 960x200+0+0
  check_share "ZUMR square window: a black bar below" "$work/frame.png" black 1 0.99 960x200+0+760
  alt_enter
  shows "ZUMR Alt+Enter to full screen: the menu" menu 1920x1080
  play
  log_wait "Level: takes taps"
  xdotool mousemove 0 0
  shows "ZUMR full screen: the level" level 1920x1080
  same_as "ZUMR full screen start: the level and its HUD as in a 1920x1080 window" level1080
  paused
  same_as "ZUMR full screen start: the pause line as in a 1920x1080 window" paused1080
  resumed
  check "ZUMR full screen: a tap resumes the level" $?
  alt_enter
  shows "ZUMR Alt+Enter to a window: the level" level 1280x720
  resize 960x540
  shows "ZUMR window resized: the level" level 960x540
  check "ZUMR: the level is the 1080-line one of the start" \
    $(grep -q "Level 1: Data/H01/1080/Level.ini" "$log"; echo $?)
  close_and_wait "$pid" "$wid"
fi
kill "$XVFB_PID" 2>/dev/null
wait "$XVFB_PID" 2>/dev/null

# ---- ZUMR on a screen wider than 16:9: menu and level keep the middle 16:9
# of the frame, with bars at the sides, full screen and in a window ----
start_xvfb 2560x1080 || exit 1
rm -f "$work"/*.start.png
product_start "$game" ZUMR -f=1
require "ZUMR full screen on 2560x1080: the window appears" $([ -n "$wid" ]; echo $?)
if [ -n "$wid" ]; then
  enter_menu
  xdotool mousemove 0 0
  shows "ZUMR full screen on 2560x1080: the menu in the middle" menu 2560x1080 1920x1080+320+0
  same_as "ZUMR full screen on 2560x1080: the menu of a 1920x1080 window" menu1080
  bars_beside "ZUMR full screen on 2560x1080: the menu" 1920x1080+320+0
  alt_enter
  wait_until size_is 1280x720
  resize 1280x480
  shows "ZUMR 1280x480 window: the menu in the middle" menu 1280x480 854x480+213+0
  bars_beside "ZUMR 1280x480 window: the menu" 854x480+213+0
  tap_at $((213 + 854 * 13 / 16)) $((480 * 264 / 1000)) # the play button where it is drawn
  log_wait "Level: takes taps"
  check "ZUMR 1280x480 window: the play button takes the click" $?
  xdotool mousemove 0 0
  shows "ZUMR 1280x480 window: the level in the middle" level 1280x480 854x480+213+0
  bars_beside "ZUMR 1280x480 window: the level" 854x480+213+0
  alt_enter
  shows "ZUMR Alt+Enter to full screen on 2560x1080: the level in the middle" level 2560x1080 1920x1080+320+0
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
  alt_enter
  shows "WYLT Alt+Enter to a window: the menu" menu 856x480
  alt_enter
  shows "WYLT Alt+Enter to full screen: the menu" menu 1280x720
  play
  log_wait "Level: takes taps"
  xdotool mousemove 0 0
  shows "WYLT full screen: the level" level 1280x720
  resize 960x540
  shows "WYLT window resized: the level" level 960x540
  close_and_wait "$pid" "$wid"
fi
finish "window modes"
