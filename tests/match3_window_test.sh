#!/usr/bin/env bash
# The match-3 round in a real window under Xvfb, for a product whose
# configuration plays the round after every second level: a temporary
# install folder holds the product's manifest text, the demo data and the
# product's configuration. After level 3 no round opens; after level 4 the
# round opens, and once its countdown is over an xdotool swipe on the
# prepared board makes a run of three, which scores 3 x 50 points, and a
# click on the skip button ends the round as skipped (both read from the
# log). The round runs inside the demo level H01, won, with its HUD.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
start_xvfb || exit 1
new_work_dir
tool="$bin/tests/tools/zumr_match3"

# The install folder: the demo data linked in, the product's own
# configuration with the bonus frequency 2.
install="$work/install"
mkdir -p "$install/Data/Res/Cfg"
for d in "$src"/Data/*; do [ "$(basename "$d")" = Res ] || ln -s "$d" "$install/Data/"; done
for d in "$src"/Data/Res/*; do [ "$(basename "$d")" = Cfg ] || ln -s "$d" "$install/Data/Res/"; done
for f in "$src"/Data/Res/Cfg/*; do ln -s "$f" "$install/Data/Res/Cfg/"; done
sed 's/^dwM3Freq=.*/dwM3Freq=2/' "$src/Data/Res/Cfg/ZUMR.cfg.txt" >"$install/Data/Res/Cfg/BNSR.cfg.txt"
printf 'AppId VBQ BNSR support@bnsr.invalid Bonus Round\r\nPlatform 1\r\nResolutions 720\r\nLanguages en windows-1252\r\n' \
  >"$install/ZUMR.mta.txt"
export HOME="$work/home"
export XDG_DATA_HOME="$HOME"
localdir="$HOME/VBQ/BNSR"
mkdir -p "$localdir"
printf -- '-f=0\r\n' >"$localdir/BNSR.cmd.txt"
log="$localdir/BNSR.log.txt"
cd "$install" || exit 1

logged_line() { # pattern [seconds, at least 60]: the first log line matching, once it is there
  local tries=$(( $(wait_secs "${2:-}") * 5 ))
  for _ in $(seq "$tries"); do
    grep -m1 -E "$1" "$log" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# The pointer as the frames take it ("ptr <pressed> <x> <y>", within a pixel:
# the program keeps it as a fraction of the window; the position follows it
# while pressed).
pointer() { # pressed x y: waits up to 60 s for a frame to take that pointer state
  for _ in $(seq 600); do
    grep '^ptr ' "$work/out4.txt" | tail -n 1 | awk -v p="$1" -v x="$2" -v y="$3" \
      '{ dx = $3 - x; dy = $4 - y; exit !($2 == p && dx * dx <= 1 && dy * dy <= 1) }' && return 0
    sleep 0.1
  done
  echo "the pointer state $* was not taken"
  return 1
}

# Level 3: no round.
ZUMR_M3_LEVEL=3 "$tool" >"$work/out3.txt" 2>&1 &
pid=$!
wid="$(find_window 30 '^Bonus Round$')"
require "window of the product appears" $([ -n "$wid" ]; echo $?)
line="$(logged_line 'Match3: (no )?round after' 30)"
check "after level 3 no round opens ($line)" \
  $(echo "$line" | grep -q 'no round after level 3 of BNSR (kinds 6, every 2 levels)'; echo $?)
close_and_wait "$pid" "$wid"
check "the program ends with 0 ($code)" $([ "$code" -eq 0 ]; echo $?)
rm -f "$log"

# Level 4: the round, and a swipe that scores.
ZUMR_M3_LEVEL=4 "$tool" >"$work/out4.txt" 2>&1 &
pid=$!
wid="$(find_window 30 '^Bonus Round$')"
line="$(logged_line 'Match3: (no )?round after' 30)"
check "after level 4 the round opens ($line)" $(echo "$line" | grep -q 'round after level 4 of BNSR, score'; echo $?)
ready="$(logged_line 'Match3 ready: swipe' 40)"
check "the countdown ends and the board is laid ($ready)" $([ -n "$ready" ]; echo $?)
if [ -n "$ready" ] && [ -n "$wid" ]; then
  read -r x0 y0 x1 y1 _ kx ky <<<"$(echo "$ready" | sed 's/.*swipe //')"
  # Each step waits until a frame has taken it (the press where the swipe
  # begins, the moves, the release where it ends).
  xdotool mousemove --window "$wid" "$x0" "$y0" mousedown 1
  pointer 1 "$x0" "$y0"
  xdotool mousemove --window "$wid" "$x0" $(( (y0 + y1) / 2 ))
  pointer 1 "$x0" $(( (y0 + y1) / 2 ))
  xdotool mousemove --window "$wid" "$x1" "$y1"
  pointer 1 "$x1" "$y1"
  xdotool mouseup 1
  scored="$(logged_line 'Match3: score' 20)"
  check "the swipe makes a run of three: 150 points ($scored)" $(echo "$scored" | grep -q '(+150)$'; echo $?)
  xdotool mousemove --window "$wid" "$kx" "$ky" click 1
  over="$(logged_line 'Match3: round over' 20)"
  check "the skip button ends the round as skipped ($over)" $(echo "$over" | grep -q 'result 3$'; echo $?)
fi
close_and_wait "$pid" "$wid"
check "the program ends with 0 ($code)" $([ "$code" -eq 0 ]; echo $?)
grep -q 'ERROR\|AddressSanitizer\|runtime error' "$work/out4.txt" && { echo "--- output:"; cat "$work/out4.txt"; }
check "no sanitizer report" $(! grep -q 'AddressSanitizer\|runtime error\|LeakSanitizer' "$work/out3.txt" "$work/out4.txt"; echo $?)
finish match3_window_test
