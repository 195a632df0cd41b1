#!/usr/bin/env bash
# The whole game as a player meets it: the real program on a copy of the demo
# data in a private X server, with its own home and data folders and OpenAL's
# wave output, driven by xdotool. The menu lists every level; a level is
# picked, the item-list mode switched, every item found by clicks at the
# places its level file gives (the score the rules give, a click sound per
# hit, sparkles around the first find: made pure red here, so that frames
# read back tell them from the level's pictures; no music, though the
# tracks "Menu" and "Game" lie in its assets folder); the profile remembers level, score and mode; a failed play restarts;
# a focus loss pauses; the quit button ends the program cleanly; the next
# start selects the last level. Then: the data from Data.zip alone, the plain
# profile of DIP switch 0x20000000, and an empty level tree that the rebuild
# button fills. Screenshots of the steps stay in the build folder when a
# check fails.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
kit="$src/tests/roadkit.py"

start_xvfb || exit 1
new_work_dir
shots="$work/shots"
mkdir -p "$shots"
keep_shots() { # at the end: the screenshots are kept (keep_frame) when a check failed
  local f
  [ "$failures" -eq 0 ] && return 0
  for f in "$shots"/*.ppm; do keep_frame "$f"; done
}
step=0
snap() { # name: a screenshot of the screen
  step=$((step + 1))
  zumr_frame shot "${wid:-root}" "$shots/$(printf '%02d' $step)-$1.ppm" 2>/dev/null
}

pass="$(sed -n 's/^FlurryId //p' "$src/ZUMR.mta.txt" | tr -d '\r')"

# A game folder: the demo data, the product file and the music tracks of the
# products that play them (the level viewer plays none); the
# rules' numbers are set so that every hit of a play continues the series of
# quick hits (whatever the machine's speed) and a third miss in a row ends
# the time.
make_game() { # folder
  mkdir -p "$1/ZUMR/Assets"
  cp -r "$src/Data" "$1/Data"
  cp "$src/ZUMR.mta.txt" "$1/"
  cp "$src/tests/products/WYLT/WYLT/Assets/"*.mp3 "$1/ZUMR/Assets/"
  local cfg="$1/Data/Res/Cfg/ZUMR.cfg.txt"
  grep -v '^\(Particles\.cBeg\|Particles\.cEnd\|dwScorePerItem\|dwComboHits\|fComboSpeed\|dwScoreBadClick\|dwMaxBadClicks\|fTimeBadClick\|dwZones\)=' \
    "$cfg" >"$cfg.new"
  printf 'dwScorePerItem=100\r\ndwComboHits=2\r\nfComboSpeed=600.0\r\ndwScoreBadClick=50\r\ndwMaxBadClicks=3\r\nfTimeBadClick=400\r\ndwZones=0,1,0,0\r\n' >>"$cfg.new"
  printf 'Particles.cBeg=1.0,0.0,0.0,1.0\r\nParticles.cEnd=1.0,0.0,0.0,1.0\r\n' >>"$cfg.new"
  mv "$cfg.new" "$cfg"
}

# One start of the program in a game folder with a fresh or kept home.
start_game() { # folder [options...]: sets pid, wid, log, profile
  local dir="$1"; shift
  program="$zumr" product_start "$dir" ZUMR "$@"
}

wait_more() { # pattern count: waits until more log lines than the count match
  log_wait "$1" "" "$(($2 + 1))"
}

# A tap at window pixels. The program takes each press and release in a
# frame of its own, in order: a step waits for the effect of its taps (or
# for the log line that tells the screen takes taps), never for a pause.
click() { # x y
  tap_at "$1" "$2"
}
# The menu dialog's places (design 1280 x 720 = window pixels): the table's
# rows are 96 pixels from y 198, the buttons on the right.
row() { echo "300 $((198 + 96 * $1 + 48))"; }
PLAY="1040 190"; MODE="1040 300"; REBUILD="1040 410"; QUIT="1040 590"

# ---- The road ----
# (22050 Hz mono: the click tone and the drones lie far below its 11 kHz)
wave_capture

game="$work/game"
make_game "$game"
start_game "$game"
require "1: the window appears" $([ -n "$wid" ]; echo $?)
xdotool windowfocus --sync "$wid" 2>/dev/null
# A start on a loaded machine (the sanitized build, a software renderer) can
# take longer than a minute.
log_wait "Level select: 4 levels" 180
require "1: the menu lists every demo level ($(grep -o 'Level select: [0-9]* levels' "$log" | head -n 1))" $?
for n in 1 2 3 4; do
  check "1: the list holds H0$n" $(grep -q "Level select: row $((n - 1)): Data/H0$n/0720/Level.ini" "$log"; echo $?)
done
snap menu

# 2: the second level, the pictures mode, play.
click $(row 1)
click $MODE
log_wait "Level select: item list 1"
check "2: the mode button switches to pictures" $?
lines_before="$(log_count 'Level item ')"
click $PLAY
log_wait "Level 2: Data/H02/0720/Level.ini, item list 1"
require "2: play loads the second level in pictures mode" $?
log_wait "Game state 14 -> 17"
# The level has faded in.
log_wait "Level: takes taps"
snap level
"$kit" clicks "$game/Data/H02/0720/Level.ini" "$game/Data/HUD/0720/Level.ini" "$log" >"$work/clicks.txt"
items="$(wc -l <"$work/clicks.txt")"
check "2: the level asks for items ($items)" $([ "$items" -gt 0 ]; echo $?)
play_start="$(stat -c %s "$capture" 2>/dev/null || echo 0)"
: >"$work/times.txt"
frame_of "$shots/sparks-before.ppm"
sparks=0
grown() { # size: whether the capture has grown 0.3 s of sound past it
  [ "$(capture_size)" -ge $(($1 + capture_bps * 3 / 10)) ]
}
while read -r x y; do
  date +%s.%N >>"$work/times.txt"
  found="$(log_count 'Level: item [0-9]* found')"
  click "$x" "$y"
  # The find, and 0.3 s of sound after it (its click sound is 0.12 s long)
  # before the next hit: sounds that overlap are heard as one.
  wait_more 'Level: item [0-9]* found' "$found"
  wait_until grown "$(capture_size)"
  # A find throws sparkles around the item while it is taken: red light
  # added over the level picture above the HUD. Looked for after each find
  # until seen (the smallest items throw specks too small to tell).
  until=$((SECONDS + 6))
  while [ "${sparks:-0}" -lt 150 ] && [ "$SECONDS" -lt "$until" ]; do
    sparks="$(zumr_frame shot "$wid" "$shots/sparks-after.ppm" lit "$shots/sparks-before.ppm" - 1280x620+0+0 r </dev/null 2>/dev/null)"
  done
done <"$work/clicks.txt"
check "2: a found item throws sparkles ($sparks red pixels)" $([ "${sparks:-0}" -ge 150 ]; echo $?)
log_wait "Result: Won" 20
check "2: the level is won" $?
# The capture ends where it holds the click sound of every hit (a loaded
# machine writes the last ones late), or at the deadline; clicks_heard is the
# count of the last look.
heard_all() {
  play_end="$(stat -c %s "$capture" 2>/dev/null || echo 0)"
  clicks_heard="$("$kit" tones "$capture" 2000 "$play_start" "$play_end")"
  [ "${clicks_heard:-0}" -ge "$items" ]
}
wait_until heard_all
expected="$("$kit" score "$items" 100 2 600.0 "$work/times.txt")"
got="$(sed -n 's/.*>>> ZUMR_Level (.*No: 2, Tries: 1, Result: Won, Score: \([0-9-]*\).*/\1/p' "$log" | tail -n 1)"
# The end screen turns the time left into points from its first frame on:
# the report may carry that frame's ten points.
check "2: the report's score is the rules' $expected (got ${got:-none})" \
  $([ -n "$got" ] && { [ "$got" -eq "$expected" ] || [ "$got" -eq $((expected + 10)) ]; }; echo $?)
snap won
check "2: a click sound per hit ($items hits, ${clicks_heard:-none} heard)" $([ "${clicks_heard:-0}" -eq "$items" ]; echo $?)
heard="$(music_levels 0 "$play_end")"
check "2: no music in the menu or the level (drones Menu/Game $heard)" \
  $([ "${heard%/*}" -lt 300 ] && [ "${heard#*/}" -lt 300 ]; echo $?)

# 3: a tap: back to the menu; the profile was written.
mtime_before="$(stat -c %.9Y "$profile" 2>/dev/null || echo 0)"
log_wait "End screen: .*takes taps"
click 640 300
log_wait "Game state 18 -> 5"
check "3: a tap returns to the menu" $?
log_wait "Level select: 4 levels, level 2 selected, item list 1"
check "3: the menu selects the level played" $?
mtime_after="$(stat -c %.9Y "$profile" 2>/dev/null || echo 0)"
check "3: the profile was written ($mtime_before, then $mtime_after)" \
  $(awk -v a="$mtime_before" -v b="$mtime_after" 'BEGIN { exit !(b > a) }'; echo $?)
"$kit" profile "$profile" "$pass" >"$work/profile.txt" 2>&1
score_now="$(grep -o 'OSEnv.dwScore=[0-9]*' "$work/profile.txt" | cut -d= -f2)"
check "3: the profile holds the level played" $(grep -qx '0/OSEnv.dwLvlNo=1' "$work/profile.txt"; echo $?)
check "3: the profile holds the score (${score_now:-none})" $([ "${score_now:-0}" -ge "${got:-1}" ]; echo $?)
check "3: the profile holds the mode" $(grep -qx '0/CLevel2D.dwType=1' "$work/profile.txt"; echo $?)
snap menu-again

# 4: the same level again, three misses: failed; a tap restarts; the back key
# leaves it.
takes="$(log_count 'Level: takes taps')"
ends="$(log_count 'End screen: .*takes taps')"
click $PLAY
log_wait "Level 2: Data/H02/0720/Level.ini" "" 2
wait_more "Level: takes taps" "$takes"
for _ in 1 2 3; do click 5 5; done
log_wait "Tries: 1, Result: Failed" 10
check "4: three misses fail the level" $?
fail_score="$(sed -n 's/.*Tries: 1, Result: Failed, Score: \([0-9-]*\).*/\1/p' "$log" | tail -n 1)"
check "4: the report carries the penalty (${fail_score:-none})" $([ "${fail_score:-0}" = "-50" ]; echo $?)
wait_more "End screen: .*takes taps" "$ends"
snap failed
click 640 300
wait_more "Level: takes taps" "$((takes + 1))"
for _ in 1 2 3; do click 5 5; done
log_wait "Tries: 2, Result: Failed" 10
check "4: a tap restarts the level (Tries: 2)" $?
wait_more "End screen: .*takes taps" "$((ends + 1))"
click 640 300
wait_more "Level: takes taps" "$((takes + 2))"
menus="$(log_count 'Level select: 4 levels')"
xdotool key --window "$wid" Escape
log_wait "Game state 22 -> 30" 10
check "4: Esc leaves the level" $?
log_wait "Game state 30 -> 5"
check "4: back in the menu" $?
wait_more "Level select: 4 levels" "$menus"

# 5: another window takes the focus: the pause text; a tap resumes.
other_window
xdotool windowfocus --sync "$owid" 2>/dev/null
log_wait "Game state 32 -> 33"
check "5: the focus loss pauses the game" $?
# White text on a black frame: a dark picture with white in it.
pause_drawn() { # file: reads mean and top; whether they show the pause text
  read -r mean top <<<"$(convert "$1" -colorspace gray -format '%[fx:mean] %[fx:maxima]' info: 2>/dev/null)"
  awk -v m="${mean:-1}" -v t="${top:-0}" 'BEGIN { exit !(m < 0.1 && t > 0.9) }'
}
frame_until "$work/pause.ppm" pause_drawn
cp "$work/pause.ppm" "$shots/$(printf '%02d' $((step += 1)))-paused.ppm"
check "5: the pause text is drawn over black (mean ${mean:-?}, top ${top:-?})" \
  $(awk -v m="${mean:-1}" -v t="${top:-0}" 'BEGIN { exit !(m < 0.1 && t > 0.9) }'; echo $?)
# The tap also gives the window its focus back (there is no window manager
# to do it): the focus or the tap itself resumes the game.
regained="$(log_count 'Window: focus regained')"
click 640 300
wait_more "Window: focus regained" "$regained"
check "5: a tap resumes the menu" $?
kill "$other" 2>/dev/null
xdotool windowfocus --sync "$wid" 2>/dev/null

# 6: the quit button.
click $QUIT
for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
close_and_wait "$pid"
check "6: the quit button ends the program with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
check "6: the stop banner is the log's last line" $(tail -n 1 "$log" | grep -q -- '--- Log stopped on'; echo $?)
check "6: the menu's time was logged" $(grep -q '>>> ZUMR_MainMenu (' "$log"; echo $?)
"$kit" profile "$profile" "$pass" >"$work/profile.txt" 2>&1
check "6: the profile holds Config" $(grep -q '^Config/OSEnv.dwSlot=0' "$work/profile.txt"; echo $?)
check "6: the profile holds the volumes" \
  $(grep -q '^0/SoundVolume=' "$work/profile.txt" && grep -q '^0/MusicVolume=' "$work/profile.txt"; echo $?)

# 7 and the archive: the next start, with the data from Data.zip alone (the
# loose Data removed), selects the last level and plays it from the archive.
export ALSOFT_DRIVERS=null
unset ALSOFT_CONF
zipped="$work/zipped"
make_game "$zipped"
(cd "$zipped" && zip -qr ZUMR/Assets/Data.zip Data && rm -rf Data)
start_game "$zipped"
log_wait "Level select: 4 levels" 180
check "7: the next start selects the last level played, in its mode" \
  $(grep -q "Level select: 4 levels, level 2 selected, item list 1" "$log"; echo $?)
check "zip: the menu lists every level from the archive" $(grep -q "Level select: row 3: Data/H04/0720/Level.ini" "$log"; echo $?)
snap zip-menu
click $PLAY
log_wait "Level 2: Data/H02/0720/Level.ini, item list 1"
check "zip: the level loads from the archive" $?
log_wait "Level: takes taps"
# The back key: out of the level, then in the menu the first press only
# shows the quit hint and a second one within 3 s quits.
xdotool key --window "$wid" Escape
log_wait "Game state 30 -> 5"
check "back: the back key leaves the level" $?
xdotool key --window "$wid" Escape
log_wait "Back key: the quit hint is shown"
check "back: the first press in the menu does not quit" $(kill -0 "$pid" 2>/dev/null; echo $?)
# Two presses at once: the frames take them one after the other, so that the
# second comes within 3 s of the first however long a loaded machine takes
# between the log and the next key (a single late press only shows the hint
# again).
xdotool key --window "$wid" Escape Escape
close_and_wait "$pid"
check "back: a second press quits with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)

# An empty level tree with DIP switch 0x20000000: the toast and a disabled
# list; the rebuild button finds a level added meanwhile; the profile is
# plain text.
empty="$work/empty"
make_game "$empty"
rm -rf "$empty"/Data/H0*
rm -rf "$work/home"
start_game "$empty" -dipsw=20000000
log_wait "Level select: 0 levels" 180
check "empty: the menu lists no level" $?
check "empty: the toast is shown" $(grep -q "Level table: no level folder" "$log"; echo $?)
click $PLAY
snap empty
cp -r "$src/Data/H03" "$empty/Data/H03"
click $REBUILD
log_wait "Level select: 1 levels"
check "empty: rebuild finds the added level" $?
# The program takes taps in order: play was taken before the rebuild.
check "empty: play does nothing" $([ "$(log_count 'Game state 5 -> 14')" -eq 0 ]; echo $?)
check "empty: it is the one added" $(grep -q "Level select: row 0: Data/H03/0720/Level.ini" "$log"; echo $?)
click $MODE
click $MODE
click $PLAY
log_wait "Level 1: Data/H03/0720/Level.ini, item list 2"
check "empty: the added level plays" $?
check "empty: only the added level was played" $([ "$(log_count 'Game state 5 -> 14')" -eq 1 ]; echo $?)
close_and_wait "$pid" "$wid"
check "empty: exit code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
"$kit" profile "$profile" - >"$work/plain.txt" 2>&1
check "plain: the profile is plain text with the slot and mode" \
  $(grep -qx '0/CLevel2D.dwType=2' "$work/plain.txt" && grep -q '^Config/OSEnv.dwSlot=0' "$work/plain.txt"; echo $?)

[ "$failures" -eq 0 ] || { echo "--- last log"; tail -n 30 "$log"; }
keep_shots
finish "game road"
