#!/usr/bin/env bash
# A window never gets larger than the screen nor lies off it: on screens
# smaller than the requested 1280x720 window (1024x768 and 800x600), with and
# without a window manager (and with one that never answers the program's
# question for its frame), the window (with the manager's frame) lies inside
# the screen, centred, and keeps the requested aspect, at a windowed start and
# after Alt+Enter leaves full screen (judged from one look once the window has
# come to rest there, never from one on the way); the level-select menu's buttons near the
# window's edges (play at the right, quit at the lower right) and the level's
# pause button (lower left corner) take clicks there.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
need_openbox
new_work_dir
export ALSOFT_DRIVERS=null
game="$work/game"
product_install ZUMR "$game" || exit 1

# The buttons as fractions of the window (the menu and the level are
# scaled to it): play and quit of the level-select menu, the level's pause.
PLAY="0.8125 0.264"; QUIT="0.8125 0.819"; PAUSE="0.156 0.93"

inside() { # screen WxH: in the look (where) the window and its frame lie inside the screen, at
  # the requested aspect and smaller than the screen
  # shellcheck disable=SC2086
  awk -v sw="${1%x*}" -v sh="${1#*x}" -v g="$where" 'BEGIN {
    split(g, a, " "); w = a[1]; h = a[2]; x = a[3]; y = a[4]; l = a[5]; r = a[6]; t = a[7]; b = a[8]
    if (w == "" || w < 100) exit 1
    if (x - l < 0 || y - t < 0 || x + w + r > sw || y + h + b > sh) exit 1
    d = w * 720 - h * 1280; if (d < 0) d = -d
    exit !(d <= 1280 + 720)
  }'
}
centred() { # screen WxH: in the look (where) the frame's space to the left and right of it
  # differ by one pixel at most, and so do the spaces above and below
  awk -v sw="${1%x*}" -v sh="${1#*x}" -v g="$where" 'BEGIN {
    split(g, a, " "); w = a[1]; h = a[2]; x = a[3]; y = a[4]; l = a[5]; r = a[6]; t = a[7]; b = a[8]
    if (w == "") exit 1
    dx = (x - l) - (sw - (x + w + r)); dy = (y - t) - (sh - (y + h + b))
    exit !(dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1)
  }'
}
fullscreen() { # screen WxH: the window covers the screen
  placed
  size_is "$1"
}
# A window passes through places and sizes after a change (the window manager
# frames it, the program fits it to the frame), and a look taken on the way
# says nothing of where it ends. The program logs "Window: placed at X,Y, WxH,
# in a frame of L,R,T,B" each time it places its window in a window, and
# "Screen: at rest, WxH, ..." once its screen has come to rest after a change;
# a step marks (mark) the rest lines logged before its change.
rest_mark=0
mark() {
  rest_mark="$(log_count "Screen: at rest")"
}
rest_after() { # "L R T B WxH": the frame the newest placement was made for and the size of the
  # newest rest line, when that line came after the mark and after that placement (else nothing)
  awk -v m="$rest_mark" '
    /Window: placed at / { f = $0; sub(/.* in a frame of /, "", f); gsub(/,/, " ", f); p = n; placed = 1 }
    /Screen: at rest, / { n++; s = $0; sub(/.*Screen: at rest, /, "", s); sub(/,.*/, "", s) }
    END { if (placed && n > m && n > p) print f, s }' "$log" 2>/dev/null
}
settled() { # manager: one look at the window (where) once it is at rest after the change: the
  # program logged its screen at rest at the window's size after the mark and after it last
  # placed the window, for the frame the window shows; openbox, where it runs, has framed it;
  # and a second look a moment later is the same
  local first w h l r t b fl fr ft fb size
  placed
  first="$where"
  read -r w h _ _ l r t b <<<"$where"
  read -r fl fr ft fb size <<<"$(rest_after)"
  [ -n "${size:-}" ] && [ "$size" = "${w}x${h}" ] || return 1
  [ "$l $r $t $b" = "$fl $fr $ft $fb" ] || return 1
  [ "$1" != openbox ] || [ $((l + r + t + b)) -gt 0 ] || return 1
  sleep 0.3
  placed
  [ "$where" = "$first" ]
}
fits() { # what screen manager: once the window is at rest, one look at it: the window lies
  # inside the screen, centred
  wait_until settled "$3"
  check "$1: the window comes to rest ($where)" $?
  inside "$2"
  check "$1: the window lies inside the $2 screen ($where)" $?
  centred "$2"
  check "$1: the window is centred ($where)" $?
}
clicks() { # what: play, the pause button and quit take clicks at the window's edges
  local n
  # The menu is built anew for the new window: taps until it takes them.
  tap_until $(at $PLAY) "Level: takes taps"
  check "$1: play starts a level" $?
  n="$(log_count "Level select: 4 levels")"
  tap_until $(at $PAUSE) "Game state 30 -> 5"
  check "$1: the pause button in the lower left corner leaves the level" $?
  log_wait "Level select: 4 levels" "" "$((n + 1))"
  # The menu takes no tap while it fades in: taps until it goes to its quit
  # state (37).
  tap_until $(at $QUIT) "Game state [0-9]* -> 37"
  check "$1: quit in the lower right takes the tap" $?
  close_and_wait "$pid"
  check "$1: quit in the lower right ends the program with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
}
run() { # screen manager(none|openbox|mute) start(window|full): one start of the program
  local screen="$1" manager="$2" mode="$3" what="$1, $2, $3 start" wm=""
  rest_mark=0
  start_xvfb "$screen" || return 1
  # A fresh private home for each start, the window manager's included.
  rm -rf "$work/home"
  mkdir -p "$work/home"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache"
  if [ "$manager" = openbox ]; then
    start_openbox
    check "$what: the window manager is up" $?
  elif [ "$manager" = mute ]; then
    # A manager that takes the request for the frame and never answers it.
    "$bin/tests/tools/zumr_mutewm" >/dev/null 2>&1 &
    wm=$!
    wait_until wm_up
    check "$what: the mute window manager is up" $?
  fi
  if [ "$mode" = full ]; then product_start "$game" ZUMR -f=1; else product_start "$game" ZUMR; fi
  check "$what: the window appears" $([ -n "$wid" ]; echo $?)
  local up=1
  if [ -n "$wid" ]; then
    log_wait "Level select: 4 levels" 180
    up=$?
    check "$what: the menu is up" $up
  fi
  if [ "$manager" = mute ]; then
    log_wait "Window: no frame estimate from the window manager within"
    check "$what: the program asked for the frame and went on without an answer" $?
  fi
  # The steps of a start act on its menu; without it the start ends here and
  # the next one goes on (each screen and manager fails or passes on its own).
  if [ "$up" -ne 0 ]; then
    echo "the rest of $what is left out: it needs the menu"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  else
    if [ "$mode" = full ]; then
      wait_until fullscreen "$screen"
      check "$what: full screen covers the screen ($where)" $?
      mark
      alt_enter
      fits "$what, Alt+Enter to a window" "$screen" "$manager"
    else
      fits "$what" "$screen" "$manager"
      alt_enter
      wait_until fullscreen "$screen"
      check "$what, Alt+Enter: full screen covers the screen ($where)" $?
      mark
      alt_enter
      fits "$what, Alt+Enter back to a window" "$screen" "$manager"
    fi
    clicks "$what"
  fi
  [ -n "${wm:-}" ] && { kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; }
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
}

run 1024x768 none full
run 800x600 none window
run 1024x768 openbox window
run 800x600 openbox full
run 800x600 mute window
[ "$failures" -eq 0 ] || tail -n 30 "$log"
finish "window fit"
