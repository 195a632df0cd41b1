#!/usr/bin/env bash
# Drives the real game for a given time with random but seeded input under a
# private X server: clicks and drags anywhere, the wheel, Esc, Tab, Alt+Enter,
# typing, focus switches to another window, and now and then a kill -9 and a
# restart. Records resident memory every few seconds, every crash report,
# every restart, and after each kill whether the profile still decrypts.
#
#   tools/soak.sh <ZUMR executable> <seconds> <seed> [--devmenu] [--stay] [--out folder]
#
# --devmenu starts the game with the developer menu switch on (Tab opens it).
# --stay keeps the game alive for long spans, so that its memory curve can be
#   read: no Esc while the menu is up (there it quits), no pointer on the
#   menu's Quit button, and a kill -9 every SOAK_KILL_EVERY seconds (default
#   600 here). Everything else is sent as without it.
# --out keeps the records (mem.csv, events.txt, the logs) in that folder.
# SOAK_DISPLAY=:N runs the private X server on that display number instead of
# the first free one.
# A hang is a main thread that gets no CPU time for SOAK_HANG seconds
# (default 10) while the window is mapped: every frame the game draws costs
# the main thread CPU time on the software renderer, so a thread that stops
# getting any has stopped drawing (a lock, a blocking wait, a message box).
# Exit status 0 when no crash, hang or lost profile was seen.
set -u
zumr="$(realpath "$1")"; duration="$2"; seed="$3"; shift 3
devmenu=0; stay=0; out=""
while [ $# -gt 0 ]; do
  case "$1" in
  --devmenu) devmenu=1 ;;
  --stay) stay=1 ;;
  --out) out="$2"; shift ;;
  *) echo "soak: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
src="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(dirname "$zumr")"
# Closing the window as a window manager does takes a tool of the tests' tree.
[ -x "$bin/tests/tools/zumr_wmclose" ] || {
  echo "soak: $bin/tests/tools/zumr_wmclose is missing: give the ZUMR of a tree built with the tests" >&2
  exit 2
}
hang_limit="${SOAK_HANG:-10}"
. "$src/tests/scriptlib.sh"
kit="$src/tests/roadkit.py"

if [ -n "${SOAK_DISPLAY:-}" ]; then
  Xvfb "$SOAK_DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  at_exit "kill $XVFB_PID 2>/dev/null; wait $XVFB_PID 2>/dev/null"
  export DISPLAY="$SOAK_DISPLAY"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on $SOAK_DISPLAY"; exit 1; }
else
  start_xvfb || exit 1
fi
new_work_dir
[ -n "$out" ] || out="$work/out"
mkdir -p "$out"
: >"$out/events.txt"
echo "t,pid,rss_kb,menu" >"$out/mem.csv"
RANDOM="$seed"
t0="$(date +%s)"
now() { echo $(( $(date +%s) - t0 )); }
event() { echo "$(now) $*" | tee -a "$out/events.txt"; }

pass="$(sed -n 's/^FlurryId //p' "$src/ZUMR.mta.txt" | tr -d '\r')"
game="$work/game"
mkdir -p "$game/ZUMR/Assets"
cp -r "$src/Data" "$game/Data"
cp "$src/ZUMR.mta.txt" "$game/"

export HOME="$work/home" XDG_DATA_HOME="$work/home/share"
localdir="$XDG_DATA_HOME/VBQ/ZUMR"
log="$localdir/ZUMR.log.txt"
profile="$localdir/ZUMR.sav"
mkdir -p "$localdir"
printf -- '-f=0\r\n' >"$localdir/ZUMR.cmd.txt"
export ALSOFT_CONF="$work/alsoft.conf"
unset ALSOFT_DRIVERS
printf '[general]\ndrivers = wave\nfrequency = 22050\nchannels = stereo\nsample-type = int16\n[wave]\nfile = %s\n' \
  "$work/capture.wav" >"$ALSOFT_CONF"

crashes=0; hangs=0; lost=0; restarts=0; kills=0; exits=0; run=0
pid=""; wid=""
options=(-f=0 -w=1280 -h=720)
[ "$devmenu" -eq 1 ] && options+=(-dipsw=80000000)

start() {
  run=$((run + 1))
  rm -f "$log"
  (cd "$game" && exec "$zumr" "${options[@]}") >"$out/stderr-$run.txt" 2>&1 &
  pid=$!
  wid="$(find_window 60)"
  [ -n "$wid" ] && xdotool windowfocus --sync "$wid" 2>/dev/null
  last_cpu=""; last_progress="$(date +%s)"
  event "start $run pid $pid window ${wid:-none}"
}

# The records of a run that ended: its log kept, crash reports counted.
scan_run() { # how it ended
  cp "$log" "$out/log-$run.txt" 2>/dev/null
  local found=0
  grep -q '\*\*\* CRASH \*\*\*' "$log" 2>/dev/null && found=1
  grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$out/stderr-$run.txt" 2>/dev/null && found=1
  if ls "$localdir"/*.dmp >/dev/null 2>&1; then
    found=1
    mkdir -p "$out/dumps-$run" && mv "$localdir"/*.dmp "$out/dumps-$run/"
  fi
  if [ "$found" -eq 1 ]; then
    crashes=$((crashes + 1))
    event "CRASH in run $run ($1): see log-$run.txt, stderr-$run.txt"
  fi
}

check_profile() {
  [ -f "$profile" ] || { event "profile: none yet"; return; }
  if python3 "$kit" profile "$profile" "$pass" >"$work/profile.txt" 2>&1 \
    && grep -q '^Config/' "$work/profile.txt"; then
    event "profile decrypts ($(stat -c %s "$profile") bytes)"
  else
    lost=$((lost + 1))
    cp "$profile" "$out/lost-profile-$run.sav"
    event "PROFILE LOST after run $run: $(head -c 200 "$work/profile.txt")"
  fi
}

kill9() {
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  kills=$((kills + 1))
  event "kill -9 run $run"
  scan_run "killed"
  check_profile
}

# The main thread's CPU time (ticks) and whether its window is mapped.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/task/$pid/stat" 2>/dev/null; }
mapped() { xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable'; }

watch() { # the checks made between actions
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; local code=$?
    if [ "$code" -eq 0 ]; then
      exits=$((exits + 1)); event "run $run quit by itself (code 0)"
      scan_run "quit"
    else
      event "run $run ended with code $code"
      scan_run "code $code"
      [ "$code" -ge 128 ] && ! grep -q "CRASH in run $run" "$out/events.txt" && {
        crashes=$((crashes + 1)); event "CRASH in run $run: killed by signal $((code - 128))"; }
    fi
    check_profile
    restarts=$((restarts + 1)); start; return
  fi
  grep -q '\*\*\* CRASH \*\*\*' "$log" 2>/dev/null && { kill9; restarts=$((restarts + 1)); start; return; }
  local c t; c="$(cpu_ticks)"; t="$(date +%s)"
  if [ -n "$c" ] && [ "$c" != "$last_cpu" ]; then
    last_cpu="$c"; last_progress="$t"
  elif [ -n "$wid" ] && mapped && [ $((t - last_progress)) -ge "$hang_limit" ]; then
    hangs=$((hangs + 1))
    event "HANG in run $run: no main-thread progress for $((t - last_progress)) s"
    gdb -p "$pid" -batch -ex 'thread apply all bt' >"$out/hang-$run.txt" 2>&1
    kill9; restarts=$((restarts + 1)); start
  fi
}

# A random number below $1 into R. (RANDOM is read in this shell, never in a
# $(...) subshell, which would reseed it: the seed alone fixes the input.)
rnd() { R=$(( RANDOM % $1 )); }
# A point in the window (sets x and y). With --stay it is never on the menu's
# Quit button (the dialog's canvas is the window's 1280 x 720).
point() {
  while :; do
    rnd 1280; x=$R; rnd 720; y=$R
    [ "$stay" -eq 1 ] && [ "$x" -ge 870 ] && [ "$x" -lt 1210 ] && [ "$y" -ge 540 ] && [ "$y" -lt 640 ] || break
  done
}
# Whether the game's own state (the last the log shows, past the engine's
# suspended, wait-touch, resume and developer-menu states 32..36) is the menu.
in_menu() {
  grep -aoE 'Game state [0-9]+ -> [0-9]+$|suspended in state [0-9]+$' "$log" 2>/dev/null \
    | grep -vE -- '-> 3[2-6]$' | tail -n 1 | grep -qE '( |-> )5$'
}
other=""
actions=0
act() { # one random action
  [ -n "$wid" ] || return
  actions=$((actions + 1))
  local x y x2 y2 x3 y3 n r R
  point; x2=$x; y2=$y; point; x3=$x; y3=$y; point
  rnd 100; r=$R
  if [ "$r" -lt 40 ]; then
    xdotool mousemove --window "$wid" "$x" "$y" click 1 2>/dev/null
  elif [ "$r" -lt 52 ]; then
    xdotool mousemove --window "$wid" "$x" "$y" mousedown 1 \
      mousemove --window "$wid" "$x2" "$y2" sleep 0.1 \
      mousemove --window "$wid" "$x3" "$y3" mouseup 1 2>/dev/null
  elif [ "$r" -lt 60 ]; then
    rnd 2; n=$((4 + R)); rnd 4
    xdotool mousemove --window "$wid" "$x" "$y" click --repeat "$((1 + R))" "$n" 2>/dev/null
  elif [ "$r" -lt 63 ]; then
    # Rare: Esc in the menu quits the game.
    [ "$stay" -eq 1 ] && in_menu || xdotool key --window "$wid" Escape 2>/dev/null
  elif [ "$r" -lt 76 ]; then
    xdotool key --window "$wid" Tab 2>/dev/null
  elif [ "$r" -lt 80 ]; then
    xdotool key --window "$wid" alt+Return 2>/dev/null
  elif [ "$r" -lt 88 ]; then
    local words=(Player "a b" 1234 "Zz-9" "" "long name typed here")
    rnd ${#words[@]}
    xdotool type --window "$wid" --delay 20 "${words[$R]}" 2>/dev/null
    rnd 2
    [ "$R" -eq 0 ] && xdotool key --window "$wid" Return 2>/dev/null
  elif [ "$r" -lt 92 ]; then
    local keys=(Up Down Left Right BackSpace space Delete Home)
    rnd ${#keys[@]}
    xdotool key --window "$wid" "${keys[$R]}" 2>/dev/null
  elif [ "$stay" -eq 1 ] && [ "$r" -lt 96 ]; then
    # With --stay, levels are entered and left more often: a row of the
    # level list and Play in the menu, Esc in a level.
    if in_menu; then
      rnd 260
      xdotool mousemove --window "$wid" 400 $((160 + R)) click 1 sleep 0.3 \
        mousemove --window "$wid" 1040 190 click 1 2>/dev/null
    else
      xdotool key --window "$wid" Escape 2>/dev/null
    fi
  else
    # Another window takes the focus for a moment.
    if [ -z "$other" ]; then
      xmessage -geometry 200x60+0+0 "another window" >/dev/null 2>&1 &
      other=$!
      at_exit "kill $other 2>/dev/null"
      sleep 0.5
    fi
    local owid; owid="$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -n 1)"
    [ -n "$owid" ] && xdotool windowfocus "$owid" 2>/dev/null
    rnd 8
    sleep 0.$((2 + R))
    xdotool windowfocus "$wid" 2>/dev/null
  fi
  # The action's record: its draw (which kind), its point, its last draw.
  echo "$(now) r=$r at $x,$y R=$R" >>"$out/actions.txt"
  rnd 5
  sleep 0.0$((5 + R))
}

# A kill -9 every kill_every seconds (at least one in a short run).
if [ "$stay" -eq 1 ]; then
  kill_every="${SOAK_KILL_EVERY:-$(( duration / 2 < 600 ? (duration / 2 > 10 ? duration / 2 : 10) : 600 ))}"
else
  kill_every="${SOAK_KILL_EVERY:-$(( duration / 2 < 120 ? (duration / 2 > 10 ? duration / 2 : 10) : 120 ))}"
fi
event "soak: ${duration} s, seed $seed, devmenu $devmenu, stay $stay, kill every ${kill_every} s, hang limit ${hang_limit} s"
# A first start closed as a window manager closes it: the profile is
# written, so that every kill afterwards has one to spoil.
start
for _ in $(seq 300); do grep -q 'Game state 4 -> 5' "$log" 2>/dev/null && break; sleep 0.1; done
close_and_wait "$pid" "$wid"
event "run $run closed (code $code)"
scan_run "closed"
check_profile
start
next_mem=0; next_kill=$(( $(now) + kill_every ))
while [ "$(now)" -lt "$duration" ]; do
  act; act; act
  watch
  if [ "$(now)" -ge "$next_mem" ]; then
    rss="$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)"
    menu=0; in_menu && menu=1
    [ -n "$rss" ] && echo "$(now),$pid,$rss,$menu" >>"$out/mem.csv"
    next_mem=$(( $(now) + 5 ))
  fi
  if [ "$(now)" -ge "$next_kill" ] && [ "$(now)" -lt $((duration - 5)) ]; then
    kill9; restarts=$((restarts + 1)); start
    next_kill=$(( $(now) + kill_every ))
  fi
done

# The end: a normal close, then the last checks.
if kill -0 "$pid" 2>/dev/null; then
  close_and_wait "$pid" "$wid"
  event "run $run closed (code $code)"
  scan_run "closed"
  check_profile
fi

# The memory slope after warm-up, in kB per minute: one least-squares slope
# shared by every run (each run keeps its own level), through the samples
# each run took after its first SOAK_WARMUP seconds (default 120: the first
# levels entered raise the memory to its plateau within two minutes). Runs with
# fewer than three such samples add nothing. A level in play holds more
# memory than the menu, so the slope through the samples taken in the menu
# alone (after any number of levels entered and left) is the one that shows
# a leak; the slope through all samples and the longest run's own are
# printed beside it.
slope="$(python3 - "$out/mem.csv" "${SOAK_WARMUP:-120}" <<'EOF'
import csv, sys
warmup = int(sys.argv[2])
runs = {}
for row in csv.DictReader(open(sys.argv[1])):
    runs.setdefault(row["pid"], []).append((int(row["t"]), int(row["rss_kb"]), row.get("menu") == "1"))
def centred(pts):
    n = len(pts)
    mt = sum(p[0] for p in pts) / n
    mm = sum(p[1] for p in pts) / n
    return sum((p[0] - mt) * (p[1] - mm) for p in pts), sum((p[0] - mt) ** 2 for p in pts)
def shared(spans):
    num = den = 0.0
    for late in spans:
        a, b = centred(late)
        num += a
        den += b
    return num / den * 60 if den else 0.0
def late(menu_only):
    spans = []
    for pts in runs.values():
        x = [p for p in pts if p[0] - pts[0][0] >= warmup and (p[2] or not menu_only)]
        if len(x) >= 3:
            spans.append(x)
    return spans
every, menu = late(False), late(True)
if not every:
    print("n/a (no run lived %d s past its warm-up)" % (warmup + 10))
    sys.exit()
longest = max(every, key=len)
text = "%.1f kB/min in the menu over %d runs, %d samples" % (shared(menu), len(menu), sum(len(x) for x in menu)) \
    if menu else "n/a in the menu (too few samples there)"
print("%s; %.1f kB/min over all %d samples of %d runs (%d s after warm-up); longest run %.1f kB/min over %d s, %d..%d kB"
      % (text, shared(every), sum(len(x) for x in every), len(every), sum(x[-1][0] - x[0][0] for x in every),
         shared([longest]), longest[-1][0] - longest[0][0], min(p[1] for p in longest), max(p[1] for p in longest)))
EOF
)"
event "summary: actions $actions, runs $run, kills $kills, quits $exits"
event "crashes $crashes, hangs $hangs, restarts $restarts, profiles lost $lost"
event "memory slope after warm-up: $slope"
[ "$crashes" -eq 0 ] && [ "$hangs" -eq 0 ] && [ "$lost" -eq 0 ]
