# Sourced by the script tests: the checks and their count, steps run when the
# test's shell exits, a work folder, and a private X server.

failures=0
# No wait gives up before this many seconds, whatever its caller asks for: on
# a machine loaded to four times its cores, a step that takes a fraction of a
# second on an idle one can take many seconds. A wait ends as soon as what it
# waits for is there, so this costs time only when a check fails.
wait_floor=60
wait_secs() { # seconds: the deadline of a wait asked for that many seconds
  local s="${1:-$wait_floor}"
  [ "$s" -ge "$wait_floor" ] 2>/dev/null || s=$wait_floor
  echo "$s"
}
check() { # description, condition result (0 = passed)
  if [ "$2" -eq 0 ]; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}

require() { # description, condition result (0 = passed): a check that the later steps stand on (the
  # program's start, its window, a screen they act on). Counted and printed as check does; when it
  # failed the test ends at once (its own programs stopped, the program's output and log shown), as
  # every later wait would only run to its deadline
  check "$1" "$2"
  [ "$2" -eq 0 ] && return 0
  local j
  echo "stopped at a failed readiness check: the steps after it need what it checks"
  [ -n "${work:-}" ] && [ -s "$work/out.txt" ] && { echo "--- program output"; tail -n 30 "$work/out.txt"; }
  [ -n "${log:-}" ] && [ -s "$log" ] && { echo "--- last log"; tail -n 30 "$log"; }
  for j in $(jobs -p); do kill "$j" 2>/dev/null; done
  echo "$(basename "$0" .sh): $failures failure(s)"
  exit 1
}

_exit_steps=""
at_exit() { # command run when the shell exits (latest first)
  _exit_steps="$1; $_exit_steps"
  trap "$_exit_steps" EXIT
}

new_work_dir() { # sets work to a folder removed at exit
  work="$(mktemp -d)"
  at_exit "rm -rf '$work'"
}

finish() { # name: prints the count and gives the test's result
  echo "$1: $failures failure(s)"
  [ "$failures" -eq 0 ]
}

start_xvfb() { # [screen WxH, default 1920x1080]: starts a private X server and sets DISPLAY (and
  # XVFB_PID); stopped at exit
  local fifo dir num
  dir="$(mktemp -d)"
  fifo="$dir/displayfd"
  mkfifo "$fifo"
  # -noreset: the server must not reset when its last client leaves, or a
  # program started right after another closes finds no display for a moment.
  Xvfb -displayfd 3 -screen 0 "${1:-1920x1080}x24" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t "$wait_floor" num <"$fifo" || { echo "Xvfb did not start"; return 1; }
  rm -rf "$dir"
  export DISPLAY=":$num"
  at_exit "kill $XVFB_PID 2>/dev/null; wait $XVFB_PID 2>/dev/null"
}

find_window() { # [seconds, default 60] [title pattern]: prints the id of the program's visible window once it is up
  local secs t0=$SECONDS wid="" title="${2:-^(ZUMR|Demo Level Viewer)$}"
  secs="$(wait_secs "${1:-}")"
  while [ $((SECONDS - t0)) -lt "$secs" ]; do
    wid="$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1)"
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.2
  done
  return 1
}

close_and_wait() { # pid [window id]: closes the window as a window manager does, waits up to 60 s
  # for the program (then kills it) and sets code to its exit status. Run in
  # the script's own shell (not in $(...)), so that wait finds the child.
  local pid="$1" wid="${2:-}" t0=$SECONDS
  [ -n "$wid" ] && "$bin/tests/tools/zumr_wmclose" "$wid"
  while [ $((SECONDS - t0)) -lt "$wait_floor" ]; do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; echo "FAIL: did not exit after close"; failures=$((failures + 1)); }
  wait "$pid"
  code=$?
}

# ---- The products' roads: the real program in an install folder ----

product_install() { # code folder [title]: the demo data with the product's set copied over it (as the
  # README has it: its music comes in its own assets folder) and the program itself in bin/ (sibling
  # programs are found beside it); ZUMR is the demo data and manifest of the repository's root. With
  # a title: a product made up for the test, with no set of its own (its picture menus are ZUMR's
  # demo data, linked in, and ZUMR's configuration under its code) and a manifest of that code and
  # title. Sets product_title (the window's title, for product_start: empty but for a made-up
  # product) and pass (the product's profile pass, from its manifest)
  local code="$1" dir="$2" d
  product_title="${3:-}"
  mkdir -p "$dir/bin"
  cp "$zumr" "$dir/bin/ZUMR"
  if [ -n "$product_title" ]; then
    mkdir -p "$dir/Data/Res/Cfg"
    for d in "$src"/Data/*; do [ "$(basename "$d")" = Res ] || ln -s "$d" "$dir/Data/"; done
    for d in "$src"/Data/Res/*; do [ "$(basename "$d")" = Cfg ] || ln -s "$d" "$dir/Data/Res/"; done
    for d in "$src"/Data/Res/Cfg/*; do ln -s "$d" "$dir/Data/Res/Cfg/"; done
    ln -s "$src/Data/Res/Cfg/ZUMR.cfg.txt" "$dir/Data/Res/Cfg/$code.cfg.txt"
    printf 'AppId VBQ %s support@%s.invalid %s\r\nPlatform 1\r\nResolutions 720\r\nLanguages en windows-1252\r\nFlurryId %s-test-pass\r\n' \
      "$code" "$code" "$product_title" "$code" >"$dir/ZUMR.mta.txt"
  else
    [ "$code" = ZUMR ] || [ -d "$src/tests/products/$code" ] ||
      { echo "no demo data set for $code (tools/make_demo_data.py)"; return 1; }
    cp -r "$src/Data" "$dir/Data"
    if [ "$code" = ZUMR ]; then cp "$src/ZUMR.mta.txt" "$dir/"; else cp -r "$src/tests/products/$code/." "$dir/"; fi
  fi
  pass="$(sed -n 's/^FlurryId //p' "$dir/ZUMR.mta.txt" | tr -d '\r')"
}

product_start() { # folder code [options...]: starts the program there with a private home (kept
  # between starts of one test) and the recording xdg-open (record_opener); sets pid, wid, log,
  # profile, localdir. The program started is $program when set, else bin/ZUMR
  local dir="$1" four
  four="$(printf '%.4s' "$2")"
  shift 2
  export HOME="$work/home" XDG_DATA_HOME="$work/home/share"
  localdir="$XDG_DATA_HOME/VBQ/$four"
  mkdir -p "$localdir"
  printf -- '-f=0\r\n' >"$localdir/$four.cmd.txt"
  log="$localdir/$four.log.txt"
  profile="$localdir/$four.sav"
  rm -f "$log"
  record_opener
  (cd "$dir" && exec "${program:-bin/ZUMR}" -f=0 -w=1280 -h=720 "$@") >"$work/out.txt" 2>&1 &
  pid=$!
  wid="$(find_window 30 "^(Demo|ZUMR|$four)${product_title:+|^$product_title\$}")"
}

record_opener() { # an xdg-open ahead on PATH that records what it is asked to open, a line an
  # argument, in $work/opened.txt. product_start puts it there for every program it starts: a test
  # never opens a real browser, whatever the program is led to open
  mkdir -p "$work/path"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/opened.txt"\n' "$work" >"$work/path/xdg-open"
  chmod +x "$work/path/xdg-open"
  case ":$PATH:" in *":$work/path:"*) ;; *) export PATH="$work/path:$PATH" ;; esac
}

tutorial_seen() { # code: the product's profile in the private home of product_start: a player in
  # slot 0 who has seen both tutorials
  mkdir -p "$work/home/share/VBQ/$1"
  printf '[Config]\r\nOSEnv.dwSlot=0\r\n[0]\r\nTutorial=1\r\nTutorialExt=1\r\n' >"$work/home/share/VBQ/$1/$1.sav"
}

# ---- The window, its size and the focus ----

win_size() { # [window id, default the program's]: "W H", the window's size (empty when there is
  # no such window). The one way the tests read a window's size
  xdotool getwindowgeometry "${1:-$wid}" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p'
}

size_is() { # WxH: the window has that size
  [ "$(win_size | tr ' ' x)" = "$1" ]
}

placed() { # sets where: "w h x y l r t b", the window's size (win_size), its top left corner on the
  # screen and its manager's frame extents left, right, top, bottom (0 0 0 0 without a frame).
  # The place comes from xwininfo: xdotool's counts the frame's top in twice under openbox
  local xy e
  xy="$(xwininfo -id "$wid" 2>/dev/null | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')"
  e="$(xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ',')"
  where="$(win_size) $xy ${e:-0 0 0 0}"
}

map_state() { # [window id, default the program's]: the window's map state (IsViewable, IsUnMapped,
  # IsUnviewable; empty when there is no such window)
  xwininfo -id "${1:-$wid}" 2>/dev/null | awk '/Map State:/ {print $3}'
}

alt_enter() { # Alt+Enter in the window, with the pointer in the screen's corner (over no button)
  xdotool mousemove 0 0
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key alt+Return
}

at() { # fx fy: the window pixel at those fractions of its current size
  local w h
  read -r w h <<<"$(win_size)"
  awk -v w="$w" -v h="$h" -v x="$1" -v y="$2" 'BEGIN { printf "%d %d\n", w * x, h * y }'
}

focus_is() { # window id: that window has the keyboard focus
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

wm_up() { # a window manager runs on the display
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

need_openbox() { # ends the test as failed where openbox is missing: it is one of the packages the
  # tests need (tools/packages.txt), and a check that cannot run is no pass
  command -v openbox >/dev/null && return 0
  echo "FAIL: openbox is missing (tools/packages.txt)"
  exit 1
}

start_openbox() { # [output file]: starts openbox (sets wm, which the caller stops) and waits until
  # it runs; its result
  openbox --sm-disable >"${1:-/dev/null}" 2>&1 &
  wm=$!
  wait_until wm_up
}

other_window() { # another window (xmessage) at the screen's top left, stopped at exit (other is its
  # pid); sets owid once it is shown (empty when it never was), the result
  xmessage -geometry 200x60+0+0 "another window" >/dev/null 2>&1 &
  other=$!
  at_exit "kill $other 2>/dev/null"
  owid=""
  wait_until eval 'owid="$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -n 1)"; [ -n "$owid" ]'
}

find_box() { # prints the id of the program's message box once it is shown (up to the floor)
  local t0=$SECONDS id
  while :; do
    id="$(xdotool search --onlyvisible --class ZUMRMsgBox 2>/dev/null | head -n 1)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
    sleep 0.1
  done
}

# ---- Music in OpenAL's wave capture ----

wave_capture() { # OpenAL's mix goes to $work/capture.wav (22050 Hz mono, 16-bit) instead of a device;
  # sets capture and capture_bps (its bytes a second)
  export ALSOFT_CONF="$work/alsoft.conf"
  unset ALSOFT_DRIVERS
  capture="$work/capture.wav"
  capture_bps=44100
  printf '[general]\ndrivers = wave\nfrequency = 22050\nchannels = mono\nsample-type = int16\n[wave]\nfile = %s\n' \
    "$capture" >"$ALSOFT_CONF"
}

# The demo tracks Menu and Game each hold a steady drone of their own
# (tools/make_demo_data.py): the level of a narrow band around it tells which
# track plays.
MENU_HZ=330; GAME_HZ=587
music_levels() { # first end: "Menu-level/Game-level" of the drones in the capture between the byte
  # offsets (one read of the capture, both bands measured side by side)
  "$src/tests/roadkit.py" bands "$capture" "$1" "$2" "$MENU_HZ" "$GAME_HZ"
}
capture_size() { stat -c %s "$capture" 2>/dev/null || echo 0; } # the wave capture's bytes so far
music_is() { # Menu, Game or none [from]: waits (up to the floor) until the last 2 s of the capture (all
  # written after the byte offset from, when given) hold that track's drone alone (none: neither
  # drone); heard is the last "Menu-level/Game-level"
  local t0=$SECONDS end m g span=$((2 * ${capture_bps:-44100}))
  while :; do
    end="$(capture_size)"
    if [ "$end" -ge $((${2:-0} + span)) ]; then
      heard="$(music_levels $((end - span)) "$end")"
      m="${heard%/*}"; g="${heard#*/}"
      case "$1" in
        Menu) [ "${m:-0}" -gt 1000 ] && [ "${g:-99999}" -lt 300 ] && return 0 ;;
        Game) [ "${g:-0}" -gt 1000 ] && [ "${m:-99999}" -lt 300 ] && return 0 ;;
        *) [ "${m:-99999}" -lt 300 ] && [ "${g:-99999}" -lt 300 ] && return 0 ;;
      esac
    fi
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
    sleep 0.5
  done
}

log_wait() { # pattern [seconds, at least 60] [count, default 1]: waits until that many log lines match
  local secs t0=$SECONDS want="${3:-1}" n
  secs="$(wait_secs "${2:-}")"
  while :; do
    n="$(grep -c -- "$1" "$log" 2>/dev/null)"
    [ "${n:-0}" -ge "$want" ] && return 0
    [ $((SECONDS - t0)) -lt "$secs" ] || return 1
    sleep 0.1
  done
}

tap() { # x y [pause]: a click at window pixels
  xdotool mousemove --window "$wid" "$1" "$2" click 1
  sleep "${3:-0.2}"
}

# ---- Pictures of the window ----
# A picture is grabbed once with XGetImage and kept raw (a PPM, whatever the
# file's name) by tests/tools/zumr_frame, which also answers the questions
# asked of it; an image encoder costs many seconds a picture on a loaded
# machine. A picture a failed check looked at is kept as a PNG (keep_frame).

zumr_frame() { # the grabber and its questions (see tests/tools/zumr_frame.cpp)
  "$bin/tests/tools/zumr_frame" "$@"
}

frame_of() { # file: the window's picture
  zumr_frame shot "$wid" "$1" 2>/dev/null
}

_kept_frames=""
keep_frame() { # file: a picture a failed check looked at goes as a PNG to the build folder's
  # kept-frames/<test>/ (emptied by the first one a run keeps), where a failure can be looked at
  local dir="${bin:-.}/kept-frames/$(basename "$0" .sh)" name
  [ -s "$1" ] || return 0
  if [ -z "$_kept_frames" ]; then rm -rf "$dir"; _kept_frames="$dir"; fi
  mkdir -p "$dir"
  name="$(basename "$1")"
  convert "$1" "png:$dir/${name%.*}.png" 2>/dev/null && echo "picture kept: $dir/${name%.*}.png"
}

lit_box() { # picture geometry: "w h x y" of the box around the crop's near-white pixels,
  # "0 0 0 0" without any (ImageMagick, whose box of a crop without white is the whole crop at an
  # offset past its end: white is looked for first)
  local box
  [ "$(convert "$1" -crop "$2" +repage -fuzz 12% -fill black +opaque white -format '%[fx:int(255*maxima.r)]' info: 2>/dev/null)" -gt 0 ] 2>/dev/null ||
    { echo "0 0 0 0"; return; }
  box="$(convert "$1" -crop "$2" +repage -fuzz 12% -fill black +opaque white -fuzz 0 -format '%@' info: 2>/dev/null)"
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || { echo "0 0 0 0"; return; }
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
}

_share_over() { # share minimum: whether the share is over the minimum
  awk -v s="$1" -v m="$2" 'BEGIN { exit !(s > m) }'
}

colour_share() { # file colour [fuzz %] [geometry]: the share (0..1) of pixels within the fuzz of the
  # colour (ImageMagick's -fuzz measure), in the crop when given
  zumr_frame share "$1" "$2" "${3:-10}" ${4:+"$4"} 2>/dev/null || echo 0
}

check_share() { # description file colour fuzz minimum [geometry]: checks that more than the minimum
  # share of the picture's pixels (in the crop when given) lie within the fuzz of the colour
  local share
  share="$(colour_share "$2" "$3" "$4" "${6:-}")"
  _share_over "$share" "$5" || keep_frame "$2"
  check "$1 ($share)" $(_share_over "$share" "$5"; echo $?)
}

frame_with() { # file colour fuzz minimum [geometry]: grabs window pictures into the file, up to 60 s
  # (a loaded machine draws slowly), until more than the minimum share of pixels lies within the
  # fuzz of the colour
  local t0=$SECONDS share
  while :; do
    share="$(zumr_frame shot "$wid" "$1" share - "$2" "$3" ${5:+"$5"} 2>/dev/null)"
    _share_over "${share:-0}" "$4" && return 0
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || { keep_frame "$1"; return 1; }
    sleep 0.1
  done
}

# ---- Waits for what a step shows, in place of pauses ----

wait_until() { # command [args...]: runs the command until it succeeds, up to 60 s; its result
  local t0=$SECONDS
  while :; do
    "$@" && return 0
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
    sleep 0.1
  done
}

log_count() { # pattern: the number of log lines that match
  local n
  n="$(grep -c -- "$1" "$log" 2>/dev/null)"
  echo "${n:-0}"
}

tap_at() { # x y: a click at window pixels, with no pause after it (wait for its effect)
  xdotool mousemove --window "$wid" "$1" "$2" click 1
}

until_logged() { # pattern count command [args...]: runs the command until that many log lines
  # match, up to 60 s; the command is run again only when its effect has not shown after some
  # seconds, so use it only where a second run can do no harm
  local pattern="$1" want="$2" t0=$SECONDS until
  shift 2
  while :; do
    "$@"
    until=$((SECONDS + 5))
    while [ "$SECONDS" -lt "$until" ]; do
      [ "$(log_count "$pattern")" -ge "$want" ] && return 0
      sleep 0.1
    done
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
  done
}

tap_until() { # x y pattern [count, default one more than now]: taps until that many log lines
  # match (see until_logged)
  until_logged "$3" "${4:-$(($(log_count "$3") + 1))}" tap_at "$1" "$2"
}

key_until() { # key pattern [count, default one more than now]: presses and releases the key in the
  # window until that many log lines match (see until_logged). A program that reads a key's state
  # once a frame takes a press only in a frame that can act on it (a screen still coming up, or
  # one that compares with a stale state, lets it pass), so one press is no proof
  until_logged "$2" "${3:-$(($(log_count "$2") + 1))}" xdotool key --window "$wid" "$1"
}

frame_until() { # file command [args...]: grabs window pictures into the file, up to 60 s, until
  # the command (given the file as its last argument) succeeds
  local file="$1" t0=$SECONDS
  shift
  while :; do
    frame_of "$file"
    "$@" "$file" && return 0
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || { keep_frame "$file"; return 1; }
    sleep 0.1
  done
}

frame_settled() { # file colour fuzz minimum [geometry]: like frame_with, and grabs on until two
  # pictures in a row give shares within 3 % of each other, so that a screen still popping in or
  # fading is not taken for the one it becomes
  local t0=$SECONDS share last=-1
  while :; do
    share="$(zumr_frame shot "$wid" "$1" share - "$2" "$3" ${5:+"$5"} 2>/dev/null)"
    share="${share:-0}"
    awk -v s="$share" -v l="$last" -v m="$4" 'BEGIN { d = s - l; if (d < 0) d = -d; exit !(s > m && d <= 0.03 * s) }' &&
      return 0
    last="$share"
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || { keep_frame "$1"; return 1; }
    sleep 0.1
  done
}

# ---- The developer menu (DIP switch 0x80000000) and its game rows ----

# The developer menu logs where its rows are as it opens and whenever they move: "Developer menu:
# rows at x y w h, row height n, in the scene's frame ... of a WxH frame" (frame pixels).
DEV_MENU_ROWS='Developer menu: rows at'
dev_menu_rows() { # the newest of those lines as "x y w h n W H", empty without one
  sed -n "s/.*${DEV_MENU_ROWS} \([0-9-]*\) \([0-9-]*\) \([0-9-]*\) \([0-9-]*\), row height \([0-9]*\), .* of a \([0-9]*\)x\([0-9]*\) frame.*/\1 \2 \3 \4 \5 \6 \7/p" "$log" | tail -n 1
}
dev_menu() { # Tab, and the geometry of the rows: sets vx vy vw rh (empty when the rows did not come);
  # fails when the menu did not log its rows. The menu takes taps from the frame that logs its rows on.
  local n
  n="$(log_count "$DEV_MENU_ROWS")"
  vx="" vy="" vw="" rh=""
  xdotool key --window "$wid" Tab
  log_wait "$DEV_MENU_ROWS" "" "$((n + 1))" || return 1
  read -r vx vy vw _ rh _ <<<"$(dev_menu_rows)"
  [ "${rh:-0}" -gt 0 ]
}
row_tap() { # slot half(left|right): a tap on a visible row (the program takes taps in order)
  local x=$(( vx + vw * 3 / 4 ))
  [ "$2" = left ] && x=$(( vx + vw / 4 ))
  tap_at "$x" $(( vy + rh * $1 + rh / 2 ))
}

drag_rows() { # up|down: drags the developer menu's rows (dev_menu) that way, from a press on the
  # view's last (up) or first row to the window's edge (a drag scrolls the view it began in, wherever
  # in the window the pointer goes), again and again until a drag leaves the scroll where it was, at
  # most 30 times; scroll is the last. Fails when the scroll never stops. The press is taken before
  # the move and the move before the release (a release in the frame of the move would glide on).
  local presses scrolls last="" row=0 to x=$(( vx + vw * 3 / 4 )) h
  read -r _ h <<<"$(win_size)"
  to=$(( ${h:-720} - 1 ))
  [ "$1" = up ] && { row=3; to=0; }
  for _ in $(seq 30); do
    presses="$(log_count "Table view: press at")"
    scrolls="$(log_count "Table view: scroll")"
    xdotool mousemove --window "$wid" "$x" $(( vy + rh * row + rh / 2 )) mousedown 1
    log_wait "Table view: press at" "" "$((presses + 1))" || break
    xdotool mousemove --window "$wid" "$x" "$to"
    log_wait "Table view: scroll" "" "$((scrolls + 1))" || break
    xdotool mouseup 1
    scroll="$(sed -n 's/.*Table view: scroll \([0-9]*\).*/\1/p' "$log" | tail -n 1)"
    [ -n "$scroll" ] && [ "$scroll" = "$last" ] && return 0
    last="$scroll"
  done
  xdotool mouseup 1
  return 1
}

show_log_over_level() { # on the level-select menu of ZUMR's demo data (DIP switch 0x80000000): a
  # tap on play, then the developer menu over the level, dragged up until its last rows are in view
  # ("Dump Textures", "Dump Memory", "Show Log", "Exit Menu"), and a tap on "Show Log"; sets level
  # (the level's file) and box (the box's window). Ends the test when the box does not come: the
  # steps after it act on the box
  local stopped
  tap_at 1040 190
  log_wait "Game state 14 -> 17"
  check "a level is played" $?
  log_wait "Level: takes taps"
  level="$(sed -n 's/.*Level [0-9]*: \(Data\/[^,]*\), item list.*/\1/p' "$log" | tail -n 1)"
  dev_menu
  check "Tab opens the developer menu" $?
  drag_rows up
  stopped=$?
  check "the menu scrolls to its end: a drag moves it no further (scroll ${scroll:-?})" \
    $([ "$stopped" -eq 0 ] && [ "${scroll:-0}" -gt 0 ]; echo $?)
  row_tap 2 right
  box="$(find_box)"
  require "Show Log opens the box" $([ -n "$box" ]; echo $?)
}

# ---- Frames compared with frames ----

frame_changed() { # before after geometry: the pixels of the crop that differ between two pictures
  # (a channel by more than 24)
  local n
  n="$(zumr_frame changed "$1" "$2" "$3" 2>/dev/null)"
  echo "${n:-999999}"
}

frame_steady() { # file geometry: grabs window pictures into the file, up to 60 s, until two in a
  # row differ in fewer than 20 pixels of the crop: a screen still fading or moving is not taken
  local t0=$SECONDS last="${1%.*}-last.${1##*.}" n
  frame_of "$last"
  while :; do
    n="$(zumr_frame shot "$wid" "$1" changed "$last" - "$2" 2>/dev/null)"
    [ "${n:-999999}" -lt 20 ] && { rm -f "$last"; return 0; }
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || { keep_frame "$last"; keep_frame "$1"; rm -f "$last"; return 1; }
    mv -f "$1" "$last"
    sleep 0.1
  done
}

frame_like() { # file reference geometry [most pixels, default 100]: grabs window pictures into the
  # file, up to 60 s, until its crop differs from the reference's in fewer pixels than the most
  # given; changed is the count of the last one grabbed
  local t0=$SECONDS
  while :; do
    changed="$(zumr_frame shot "$wid" "$1" changed "$2" - "$3" 2>/dev/null)"
    changed="${changed:-999999}"
    [ "$changed" -lt "${4:-100}" ] && return 0
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || { keep_frame "$2"; keep_frame "$1"; return 1; }
    sleep 0.1
  done
}

favour() { # pid...: every thread of these processes runs before the machine's other work where the
  # test may renice (as root; elsewhere nothing changes, and no check may depend on it). It helps
  # the background grabber keep its pace on a busy machine.
  local p t
  for p in "$@"; do
    for t in /proc/"$p"/task/*; do renice -n -10 -p "${t##*/}" >/dev/null 2>&1; done
  done
  return 0
}

held_frame() { # pattern file: waits (up to the floor) for a log line that matches, then stops the
  # program ($pid) while a picture of its window goes into the file, and lets it go on. For a screen
  # on the program's own clock, such as a logo's two seconds, which a busy machine lets pass before
  # a grab comes: the program says "Frame presented: ..." once a frame is on the screen, and stopped,
  # it draws nothing after it while the picture is taken. The wait looks often: a frame later may
  # already show the next screen coming.
  local t0=$SECONDS status
  until grep -q -- "$1" "$log" 2>/dev/null; do
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
    sleep 0.02
  done
  kill -STOP "$pid" || return 1
  frame_of "$2"
  status=$?
  kill -CONT "$pid"
  return "$status"
}

grab_until() { # pattern folder count pause: grabs pictures of the window in the background (sets
  # grabber) until a log line matches or the floor has passed, keeping the last count of them. xwd
  # is the cheapest grab there is: many fit in a short screen even on a busy machine; the pictures
  # are turned into PNG afterwards (best_grab). The last picture may have been taken after the
  # line came, and may show what came after: it is not kept.
  mkdir -p "$2"
  (
    local i=0 t0=$SECONDS
    favour "$BASHPID"
    while ! grep -q -- "$1" "$log" 2>/dev/null && [ $((SECONDS - t0)) -lt "$wait_floor" ]; do
      xwd -silent -id "$wid" -out "$2/$((i % $3)).xwd" 2>/dev/null
      i=$((i + 1))
      echo "$i" >"$2/taken"
      sleep "$4"
    done
    [ "$i" -gt 0 ] && rm -f "$2/$(((i - 1) % $3)).xwd"
  ) &
  grabber=$!
}

grabs_more() { # folder count: waits until the grabber of grab_until has taken that many more
  # pictures, or has ended
  local dir="$1" want
  want=$(($(cat "$dir/taken" 2>/dev/null || echo 0) + $2))
  # (the condition reads this function's locals: bash scopes them dynamically)
  wait_until eval '[ "$(cat "$dir/taken" 2>/dev/null || echo 0)" -ge "$want" ] || ! kill -0 "$grabber" 2>/dev/null'
}

best_grab() { # folder colour file: copies the grab with the largest share of the colour to the file
  # (a PPM)
  local f share best=-1 bestf=""
  for f in "$1"/*.xwd; do
    [ -s "$f" ] || continue
    share="$(colour_share "$f" "$2" 8)"
    if _share_over "$share" "$best"; then best="$share"; bestf="$f"; fi
  done
  [ -n "$bestf" ] && zumr_frame copy "$bestf" "$3"
}

# ---- Holes in the wave capture ----

longest_silence() { # first end: milliseconds of the longest silence in the wave capture between the byte
  # offsets, inside the sound there (-1 without sound)
  "$src/tests/roadkit.py" silence "$capture" "$1" "$2"
}
