#!/usr/bin/env bash
# How roadkit.py seams judges a looping track's ends, on small made-up wave
# captures and logs: a 2-second track of the demo music's kind (a drone under
# four half-second notes, from sox and lame) played five times over, with the
# faults a player can put at its seams or that its log can misplace. Each case
# names a capture, the log lines written before the stretch judged, those of
# the stretch, and the verdict expected.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
new_work_dir
kit="$src/tests/roadkit.py"

# The track, as tools/make_demo_data.py makes the demo music, 2 s long, with
# the Game track's drone and notes (whose last two, over the drone, sound
# much alike a few milliseconds apart: a seam is found by the sample).
notes=()
for n in 831 988 494 740; do
  notes+=("|sox -V1 -R -D -n -r 22050 -b 16 -c 1 -t wav - synth 0.5 sine $n fade 0.02 0.5 0.05 vol 0.5")
done
sox -V1 -R -D "${notes[@]}" -r 22050 -c 1 -t wav - |
  sox -R -D -m "|sox -V1 -R -D -n -r 22050 -b 16 -c 1 -t wav - synth 2 sine 587 vol 0.5" -t wav - \
    -r 22050 -c 1 "$work/seam.wav" &&
  lame --quiet -b 64 "$work/seam.wav" "$work/Seam.mp3" &&
  mpg123 -q -m -e s16 -s "$work/Seam.mp3" >"$work/seam.raw"
require "the made-up track is made and decodes to 2 s" $([ "$(stat -c %s "$work/seam.raw")" -eq 88200 ]; echo $?)

# The captures: the track (at half its level) five times over at 22050 Hz,
# mono, with a fault at each seam or in the third pass. Where the passes' ends
# are heard (ms of the mix) follows from each fault.
#   clean       nothing wrong: ends at 2000, 4000, 6000, 8000
#   skip50      every later pass starts 50 ms into the track: 2000, 3950, 5900, 7850
#   hole50      50 ms of silence at each seam: 2000, 4050, 6100, 8150
#   noise50     50 ms of noise at each seam: 2000, 4050, 6100, 8150
#   midhole     80 ms of silence 1 s into the third pass: 2000, 4000, 6080, 8080
#   midcut      50 ms cut out 1 s into the third pass: 2000, 4000, 5950, 7950
python3 - "$work" <<'EOF'
import array, random, struct, sys
work = sys.argv[1]
track = array.array("h")
track.frombytes(open(work + "/seam.raw", "rb").read())
track = array.array("h", (v // 2 for v in track))
ms = lambda t: t * 22050 // 1000
rng = random.Random(7)
noise = array.array("h", (rng.randint(-4000, 4000) for _ in range(ms(50))))
silence = array.array("h", bytes(2 * ms(50)))
def passes(seam=array.array("h"), later=0, third=None):
    out = array.array("h")
    for k in range(5):
        one = track[ms(later) if k else 0:]
        if k == 2 and third:
            one = third(one)
        out += (seam if k else array.array("h")) + one
    return out
captures = {
    "clean": passes(),
    "skip50": passes(later=50),
    "hole50": passes(seam=silence),
    "noise50": passes(seam=noise),
    "midhole": passes(third=lambda p: p[:ms(1000)] + array.array("h", bytes(2 * ms(80))) + p[ms(1000):]),
    "midcut": passes(third=lambda p: p[:ms(1000)] + p[ms(1050):]),
}
for name, pcm in captures.items():
    if sys.byteorder != "little":
        pcm.byteswap()
    body = pcm.tobytes()
    with open("%s/%s.wav" % (work, name), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 1, 22050, 44100, 2, 16) + b"data" + struct.pack("<I", len(body)))
        f.write(body)
EOF
require "the made-up captures are written" $([ -s "$work/midcut.wav" ]; echo $?)

# Log lines in short: E<ms> an end heard then (E- an end without a mix time),
# D<s>@<ms>+<ms> the queue ran dry at that position of the track, silent from
# then for so long (D<s>@- without mix times).
log_lines() { # short forms...: the player's lines of the track Seam
  local w
  for w in "$@"; do
    case "$w" in
      E-) echo "Music Seam: end heard at -1.0 ms of the mix, played on from the start" ;;
      E*) echo "Music Seam: end heard at ${w#E}.0 ms of the mix, played on from the start" ;;
      D*@-) w="${w#D}"; echo "Music Seam: the sound queue ran dry at ${w%@*} s of the track: silent from -1.0 ms of the mix for -1.0 ms" ;;
      D*) w="${w#D}"; local at="${w#*@}"
        echo "Music Seam: the sound queue ran dry at ${w%@*} s of the track: silent from ${at%+*}.0 ms of the mix for ${at#*+}.0 ms" ;;
    esac
  done
}

# The stretch judged: 1 s to 9.5 s of the capture; three ends wanted unless
# the case asks for more.
cases=(
  # name | capture | log before the stretch | log of the stretch | ends wanted | verdict expected (ERE)
  "a clean loop passes|clean||E2000 E4000 E6000 E8000|3|^pass: 4 ends heard"
  "ends logged 30 ms late (a mixing step) are found in the sound|clean||E2030 E4030 E6030 E8030|3|^pass: 4 ends heard \(at 2000, 4000, 6000, 8000 "
  "an untimed end and a dry queue of an earlier stretch spoil no later one|clean|E- D1.200@-|E2000 E4000 E6000 E8000|3|^pass"
  "an untimed end of this stretch after its dry queue: measured again|clean||D1.200@- E- E4000 E6000 E8000|3|^again: an end of Seam heard as its dry queue restarted"
  "an untimed end of this stretch without a dry queue is a fault|clean||E- E4000 E6000 E8000|3|^fail: the log gives no mix time"
  "a dry queue mid-track excuses its own hole: measured again|midhole||E2000 E4000 D1.000@5000+80 E6080 E8080|3|^again: the sound queue ran dry mid-track \(holes at 5000-5080 "
  "a dry queue of an earlier stretch excuses no hole of this one|midhole|D1.000@-|E2000 E4000 E6080 E8080|3|^fail: 80\.0 ms of silence at 5000\.0 ms of the mix, no end there and no dry queue logged in this stretch"
  "a dry queue elsewhere in the stretch excuses no other hole|midhole||E2000 E4000 D0.300@2300+80 E6080 E8080|3|^fail: 80\.0 ms of silence at 5000\.0 ms"
  "50 ms skipped at each later pass|skip50||E2000 E3950 E5900 E7850|3|^fail: the seam at 2000\.0 ms of the mix skips 50\.0 ms of the track"
  "50 ms of silence at each seam|hole50||E2000 E4050 E6100 E8150|3|^fail: 50\.0 ms of silence at the seam at 2000\.0 ms of the mix"
  "a dry queue logged at the track's end does not excuse the hole at its seam|hole50||E2000 D2.000@2000+50 E4050 D2.000@4050+50 E6100 E8150|3|^fail: 50\.0 ms of silence at the seam at 2000\.0 ms.*a queue that runs dry at the track's end is the loop's fault"
  "a hole at a seam whose end the log does not time is found by the track's end before it|hole50||E- E4050 E6100 E8150|3|^fail: 50\.0 ms of silence at the seam at 2000\.0 ms of the mix \(no end timed there\)"
  "an untimed dry queue of the stretch does not excuse a hole at a seam|hole50||D2.000@- E2000 E4050 E6100 E8150|3|^fail: 50\.0 ms of silence at the seam at 2000\.0 ms"
  "other sound between the end and the start|noise50||E2000 E4050 E6100 E8150|3|^fail: the seam at 2000\.0 ms of the mix puts 50\.0 ms between the track's end and its start"
  "a pass cut short mid-track|midcut||E2000 E4000 E5950 E7950|3|^fail: the pass from 4000\.0 to 5950\.0 ms of the mix lasts 1950\.0 ms, the track 2000\.0 ms"
  "fewer ends than wanted|clean||E2000 E4000 E6000 E8000|5|^fail: 4 ends heard, 5 wanted"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name capture before during want expect <<<"$row"
  # shellcheck disable=SC2086
  { log_lines $before; log_lines $during; } >"$work/log.txt"
  # shellcheck disable=SC2086
  from="$(log_lines $before | wc -c)"
  verdict="$("$kit" seams "$work/$capture.wav" $((44 + 44100)) $((44 + 9 * 44100 + 22050)) "$work/log.txt" "$from" \
    Seam "$work/Seam.mp3" "$want" 2>&1)"
  check "$name ($verdict)" $(grep -Eq "$expect" <<<"$verdict"; echo $?)
done

finish "music seams"
