#!/usr/bin/env bash
# Videos from ffmpeg with one frame's timestamp pushed about 98 seconds ahead
# (the container's length grows with it) end by themselves shortly after
# their one second of real frames, instead of waiting for the damaged time.
# The time limit is kept from outside by timeout: 60 s, which a loaded
# machine needs for a start and a second of video, and still far short of
# the damaged 98 s.
set -u
src="$2"; bin="$3"
tool="$bin/tests/tools/zumr_mediaplay"
. "$src/tests/scriptlib.sh"

start_xvfb || exit 1
new_work_dir

make() { # name, ffmpeg inputs and codecs, the frame whose time is damaged
  ffmpeg -nostdin -v error -y $2 -bsf:v "setts=pts=if(eq(N\,$3)\,PTS+1000000\,PTS)" "$work/$1"
}
make mid.mp4 "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4" 5
make last.mp4 "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4" 9
make sound.mp4 "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=frequency=440:duration=1 -c:v mpeg4 -c:a aac" 5

for f in mid.mp4 last.mp4 sound.mp4; do
  dur="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/$f")"
  check "$f: the container claims about 98 s ($dur)" $(awk -v d="$dur" 'BEGIN { exit !(d > 90) }'; echo $?)
  timeout 60 "$tool" "$work/$f" >"$work/out.txt" 2>&1
  code=$?
  check "$f ends by itself within 60 s (exit $code)" $([ "$code" -eq 0 ]; echo $?)
  check "$f ends by completion" $(grep -q "ended by completion" "$work/out.txt"; echo $?)
done
finish video_timestamp_test
