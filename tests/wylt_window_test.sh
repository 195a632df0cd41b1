#!/usr/bin/env bash
# The window of product WYLT, whose one resolution (480 lines) is not the
# requested 1280x720: a start in a window opens the 856x480 window of that
# scene at the requested aspect, and Alt+Enter from full screen leads to the
# same window, after a start in a window as after a full-screen one, under a
# window manager (openbox) on screens it fits (1366x768, 1024x600). On a
# screen narrower than it (800x600) the window of the start and the one
# Alt+Enter leads to are both that window fitted, with the manager's frame,
# into the screen.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
need_openbox
new_work_dir
export ALSOFT_DRIVERS=null
game="$work/game"
product_install WYLT "$game" || exit 1

fitted() { # screen WxH: the window is 856x480 scaled down, its aspect kept, to fit the screen with
  # its frame (as it is when it fits), and is centred on the screen with its frame (the spaces
  # left and right differ by one pixel at most, and so do those above and below); sets found to
  # what was expected and what was found, for a check's message
  local want status
  placed
  want="$(awk -v sw="${1%x*}" -v sh="${1#*x}" -v g="$where" 'BEGIN {
    split(g, a, " "); w = a[1]; h = a[2]; x = a[3]; y = a[4]; l = a[5]; r = a[6]; t = a[7]; b = a[8]
    W = 856; H = 480; aw = sw - l - r; ah = sh - t - b
    if (W > aw || H > ah) { s = aw / W; if (ah / H < s) s = ah / H; W = int(W * s); H = int(H * s) }
    print W "x" H
    dx = (x - l) - (sw - (x + w + r)); dy = (y - t) - (sh - (y + h + b))
    exit !(w == W && h == H && x - l >= 0 && y - t >= 0 && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1)
  }')"
  status=$?
  found="expected $want centred with its frame; found w h x y and frame l r t b: $where"
  return "$status"
}
full() { # screen WxH: the window covers the screen: the screen's size at its top left corner (0,0),
  # without a frame; judged from one look at the window, which found shows as fitted does
  placed
  found="expected w h x y and frame l r t b: ${1%x*} ${1#*x} 0 0 0 0 0 0 (the screen at 0,0 without a frame); found: $where"
  awk -v sw="${1%x*}" -v sh="${1#*x}" -v g="$where" 'BEGIN {
    n = split(g, a, " ")
    exit !(n == 8 && a[1] == sw && a[2] == sh && a[3] == 0 && a[4] == 0 && a[5] + a[6] + a[7] + a[8] == 0)
  }'
}
start() { # screen mode(window|full): the program on a fresh screen with openbox; sets wid
  start_xvfb "$1" || return 1
  rm -rf "$work/home"
  mkdir -p "$work/home"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache"
  start_openbox
  require "$1: the window manager is up" $?
  if [ "$2" = full ]; then product_start "$game" WYLT -f=1; else product_start "$game" WYLT; fi
  require "$1, $2 start: the window appears" $([ -n "$wid" ]; echo $?)
  # Alt+Enter is taken by the frames, which run once the engine is up.
  log_wait "Game state 0 -> 1"
  require "$1, $2 start: the game runs" $?
}
stop() { # ends the program, the window manager and the screen
  close_and_wait "$pid" "$wid"
  check "exit code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
  kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null
  kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null
}
to_window() { # what screen: Alt+Enter from full screen; the window is the one of a start in a window
  alt_enter
  wait_until fitted "$2"
  check "$1: Alt+Enter leads to the window of a start in a window ($found)" $?
}

# A start in a window, to full screen and back.
start 1366x768 window
wait_until fitted 1366x768
check "1366x768, window start: the window is 856x480 ($found)" $?
alt_enter
wait_until full 1366x768
check "1366x768: Alt+Enter to full screen ($found)" $?
to_window "1366x768, window start" 1366x768
stop

# A full-screen start: -w and -h give the window Alt+Enter leads to.
start 1366x768 full
wait_until full 1366x768
check "1366x768, full-screen start: full screen ($found)" $?
to_window "1366x768, full-screen start" 1366x768
stop

start 1024x600 full
wait_until full 1024x600
check "1024x600, full-screen start: full screen ($found)" $?
to_window "1024x600, full-screen start" 1024x600
stop

# A screen narrower than the window: fitted into it, at start and after Alt+Enter.
start 800x600 window
wait_until fitted 800x600
check "800x600, window start: the window is fitted to the screen ($found)" $?
alt_enter
wait_until full 800x600
check "800x600: Alt+Enter to full screen ($found)" $?
to_window "800x600, window start" 800x600
stop

finish "wylt window"
