#!/usr/bin/env bash
# The media players inside the running engine under Xvfb:
# - music: a track without looping finishes and closes at its end through
#   message 5001 handled by the main loop; a looping one still plays after
#   three times its length;
# - video: PlayVideo shows the colour bars over the window (a screenshot has
#   their colours), a key press or a click ends it long before its end, and
#   the game clock stands still while it plays and runs again afterwards;
# - a ".wmv" opened with OpenVideo shows the bars and plays to its completion.
set -u
src="$2"; bin="$3"
tool="$bin/tests/tools/zumr_wmplay"
. "$src/tests/scriptlib.sh"
. "$src/tests/barskit.sh"

start_xvfb || exit 1
new_work_dir
export XDG_DATA_HOME="$work/home"
assets="$work/ZUMR/Assets"
mkdir -p "$assets" "$XDG_DATA_HOME" "$work/Data/Res/Fnt"
# The engine font, without which the renderer does not start.
ln -s "$src/Data/Res/Fnt/Mini.ttf" "$work/Data/Res/Fnt/Mini.ttf"

# --- music ---------------------------------------------------------------
sox -q -n -r 44100 -b 16 -c 1 "$work/short.wav" synth 1.0 sine 440 vol 0.5 &&
  lame --quiet -b 128 "$work/short.wav" "$assets/Short.mp3" &&
  sox -q -n -r 44100 -b 16 -c 1 "$work/loop.wav" synth 0.3 sine 880 vol 0.5 &&
  lame --quiet -b 128 "$work/loop.wav" "$assets/Loop.mp3" || exit 1

out="$work/music.txt"
(cd "$work" && "$tool" music >"$out" 2>"$work/music.err")
check "music run exits cleanly" $?
cat "$out"
final="$(grep '^final' "$out")"
check "the track without looping finished and closed" \
  $(echo "$final" | grep -q 'm0 opening=0 opened=0 finished=1'; echo $?)
check "the looping track still plays after three times its length" \
  $(echo "$final" | grep -q 'm1 opening=0 opened=1 finished=0'; echo $?)
# It finished at its end, not at once: it was seen open first (by a watcher
# thread, since a frame of a loaded machine may outlast the track), and its
# finish came at least most of its 1 s after that.
open_at="$(echo "$final" | sed -n 's/.*open0=\(-\?[0-9]*\).*/\1/p')"
check "the track was open before it finished (at ${open_at:-?} ms)" $([ "${open_at:--1}" -ge 0 ]; echo $?)
finished_at="$(grep -m1 'm0 opening=0 opened=0 finished=1' "$out" | sed 's/^t=\([0-9]*\).*/\1/')"
check "it finished after its 1 s (at ${finished_at:-?} ms)" \
  $([ -n "$finished_at" ] && [ "${open_at:--1}" -ge 0 ] && [ $((finished_at - open_at)) -ge 700 ]; echo $?)

# --- video ---------------------------------------------------------------
# A minute long: ended by the input, it ends long before its end on any machine.
ffmpeg -v error -y -f lavfi -i smptebars=size=320x240:rate=25 -f lavfi -i sine=frequency=1000 -t 60 \
  -c:v mpeg4 -q:v 2 -c:a aac "$assets/Intro.mp4" || exit 1

play_video() { # how to end: key|click
  local how="$1" out="$work/video-$1.txt"
  : >"$out"
  (cd "$work" && exec "$tool" video >"$out" 2>"$work/video.err") &
  local pid=$!
  for _ in $(seq 600); do grep -q '^playing' "$out" && break; sleep 0.1; done
  check "video ($how) starts playing" $(grep -q '^playing' "$out"; echo $?)
  local win
  win="$(sed -n 's/^playing win=\(0x[0-9a-f]*\).*/\1/p' "$out")"
  bars_shown "$win" 100%x50%+0+0 "video ($how)"
  if [ "$how" = key ]; then
    xdotool mousemove --window "$win" 320 240 key space
  else
    xdotool mousemove --window "$win" 320 240 click 1
  fi
  for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  wait $pid
  check "video ($how) run exits cleanly" $?
  cat "$out"
  local ended
  ended="$(grep '^ended' "$out")"
  local ms
  ms="$(echo "$ended" | sed -n 's/^ended ms=\([0-9]*\).*/\1/p')"
  check "video ($how) ended long before its 60 s (${ms:-?} ms)" $([ -n "$ms" ] && [ "$ms" -lt 40000 ]; echo $?)
  check "video ($how): the game clock stood still while it played" \
    $(echo "$ended" | grep -q 'shown=1 paused_during=1 '; echo $?)
  check "video ($how): the clock runs again and the player is gone" \
    $(echo "$ended" | grep -q 'paused_after=0 video=null time=0'; echo $?)
  check "video ($how): game time advances afterwards" \
    $(grep -q '^later time=[1-9]' "$out"; echo $?)
}
play_video key
play_video click

# --- a .wmv through OpenVideo ---------------------------------------------
# Eight seconds: time enough to see its frames on a loaded machine.
ffmpeg -v error -y -f lavfi -i smptebars=size=320x240:rate=25 -f lavfi -i sine=frequency=1000 -t 8 \
  -c:v wmv2 -q:v 2 -c:a wmav2 "$assets/Clip.wmv" || exit 1
out="$work/open.txt"
: >"$out"
(cd "$work" && exec "$tool" open ZUMR/Assets/Clip.wmv >"$out" 2>"$work/open.err") &
pid=$!
for _ in $(seq 600); do grep -q '^playing' "$out" && break; sleep 0.1; done
win="$(sed -n 's/^playing win=\(0x[0-9a-f]*\).*/\1/p' "$out")"
bars_shown "$win" 100%x50%+0+0 "the .wmv"
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wait $pid
check "the .wmv run exits cleanly" $?
cat "$out"
ms="$(sed -n 's/^completed ms=\([0-9]*\).*/\1/p' "$out")"
# Its 8 s at least, and ended by its completion, not by the tool's 60 s limit.
check "the .wmv played to its completion (${ms:-?} ms)" \
  $([ -n "$ms" ] && [ "$ms" -ge 7500 ] && [ "$ms" -lt 58000 ]; echo $?)

finish "wmfile window"
