#!/usr/bin/env bash
# The whole program: it opens its window of the requested size, runs frames,
# and ends with exit code 0 and the log's stop banner when the window is
# closed; a failed start never reports success.
set -u
zumr="$1"; src="$2"; bin="$3"
tools="$bin/tests/tools"
. "$src/tests/scriptlib.sh"

start_xvfb || exit 1
home="$(mktemp -d)"
export XDG_DATA_HOME="$home"
log="$home/VBQ/ZUMR/ZUMR.log.txt"
cd "$src"

run_and_close() { # expected "WxH", options...
  local expect="$1"; shift
  "$zumr" "$@" &
  local pid=$!
  local wid
  wid="$(find_window 20)"
  require "window appears ($*)" $([ -n "$wid" ]; echo $?)
  local w h
  read -r w h <<<"$(win_size "$wid")"
  check "client size ${w}x${h} is $expect" $([ "${w}x${h}" = "$expect" ]; echo $?)
  log_wait "^Frame presented: first menu frame"
  check "the menu's first frame is presented" $?
  check "still running frames after it" $(kill -0 $pid 2>/dev/null; echo $?)
  # The video libraries come with the first video, not with the start.
  check "no video library loaded without a video" \
    $(! grep -q 'libavcodec\|libavformat\|libswscale\|libzumr_video' "/proc/$pid/maps"; echo $?)
  local code
  close_and_wait $pid "$wid"
  check "exit code 0 after close (got $code)" $([ $code -eq 0 ]; echo $?)
  check "log begins with the start banner" $(head -n 1 "$log" | grep -q '^--- Log started on .* ---$'; echo $?)
  check "log ends with the stop banner" $(tail -n 1 "$log" | grep -q '^--- Log stopped on .* ---$'; echo $?)
  for line in '^[0-9]* CPU core(s)$' '^DIP switch is 0x[0-9a-f]\{8\}$' "^Local dir is $home/VBQ/ZUMR/\$"; do
    check "log has the start-up line $line" $(grep -q "$line" "$log"; echo $?)
  done
}

# The product is a desktop one: its command file starts it windowed here. The
# window gets the size of the chosen resolution row (720 lines high).
mkdir -p "$home/VBQ/ZUMR"
printf -- '-f=0\r\n' > "$home/VBQ/ZUMR/ZUMR.cmd.txt"
run_and_close 1280x720
# A later option wins over an earlier one; "=" joins name and value: a
# 800 x 480 request keeps its aspect at 720 lines.
run_and_close 1200x720 -w=640 -h=480 -w=800
run_and_close 1280x720 -dipsw=80000001
check "the DIP switch word is logged" $(grep -q '^DIP switch is 0x80000001$' "$log"; echo $?)
check "the previous run's log was replaced" $([ "$(grep -c 'Log started' "$log")" -eq 1 ]; echo $?)

"$tools/zumr_nullapp"
code=$?
check "no application object: exit code 1 (got $code)" $([ $code -eq 1 ]; echo $?)

DISPLAY=":999999" "$zumr" >/dev/null 2>&1
code=$?
check "no display: non-zero exit code (got $code)" $([ $code -ne 0 ]; echo $?)

rm -rf "$home"
finish "program"
