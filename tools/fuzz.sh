#!/usr/bin/env bash
# Builds the libFuzzer targets of the file readers with clang (AddressSanitizer
# and UBSan) and runs each for a short time from a small seed corpus made
# here by the tools (ImageMagick, cwebp, cjpeg, zip, sox). As many targets run
# at once as there are cores. Usage: bash tools/fuzz.sh [seconds per target]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-15}"
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZUMR_TESTS=OFF -DZUMR_BENCH=OFF \
  -DZUMR_FUZZ=ON >/dev/null
targets=(dds_fuzz pvr_fuzz ktx_fuzz webp_fuzz jpeg_fuzz png_fuzz ini_fuzz zip_fuzz wav_fuzz)
targets+=(levelini_fuzz)
targets+=(m3ini_fuzz)
targets+=(m2s_fuzz m3s_fuzz m5s_fuzz msh_fuzz)
targets+=(track_fuzz)
targets+=(ccd_fuzz)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
for t in "${targets[@]}"; do mkdir -p "$corpus/${t%_fuzz}"; done
c="$corpus"
convert -size 16x16 gradient:red-blue -define dds:compression=dxt1 -define dds:mipmaps=4 "$c/dds/dxt1.dds"
convert -size 8x8 gradient:green-yellow -define dds:compression=none "$c/dds/rgb.dds"
convert -size 16x16 gradient:red-blue "$c/pic.png"
cwebp -quiet "$c/pic.png" -o "$c/webp/lossy.webp"
cwebp -quiet -lossless "$c/pic.png" -o "$c/webp/lossless.webp"
# Level files and the game configuration of the demo data: the first byte
# picks the configuration (0), level (1) or HUD (2) reader.
python3 "$root/tools/make_demo_data.py" --if-needed
for f in "$root"/Data/H0[1-4]/0720/Level.ini "$root"/Data/HUD/0720/Level.ini "$root"/Data/Res/Cfg/ZUMR.cfg.txt; do
  n="$(echo "$f" | tr '/' '_')"
  { printf '\x00'; cat "$f"; } >"$c/levelini/cfg$n"
  { printf '\x01'; cat "$f"; } >"$c/levelini/lvl$n"
  { printf '\x02'; cat "$f"; } >"$c/levelini/hud$n"
done
# The match-3 round's level files of the demo data.
for f in "$root"/Data/M3/*/Level.ini; do cp "$f" "$c/m3ini/$(echo "$f" | tr '/' '_')"; done
python3 "$root/tools/meshfix.py" build "$root"/tests/meshes/cube.m2s.json "$c/m2s/cube.m2s" \
  "$root"/tests/meshes/parts.m2s.json "$c/m2s/parts.m2s" "$root"/tests/meshes/nodes.m3s.json \
  "$c/m3s/nodes.m3s" "$root"/tests/meshes/skin.m5s.json "$c/m5s/skin.m5s" \
  "$root"/tests/meshes/weights.m5s.json "$c/m5s/weights.m5s" "$root"/tests/meshes/nodes.msh.json \
  "$c/msh/nodes.msh"
# Track files: a camera track, an actor of each kind (sound, empty, model)
# and a track of an unknown type.
printf '%s' '{"end": 4, "speed": 1.5, "tracks": [{"type": "camera", "keys": [{"time": 0}, {"time": 0.5, "near": 2},
  {"time": 3, "fov": 0.5}]}, {"type": 5}, {"type": "actor", "path": "Data\\Sfx\\x.wav", "flags": 1048576,
  "keys": [{"time": 0, "flags": 1048576}, {"time": 1, "flags": 1048576}]}]}' >"$c/cam.json"
printf '%s' '{"tracks": [{"type": "actor", "path": "e", "flags": 2097152, "keys": [{"time": 0, "anim_time": 2},
  {"time": 2, "anim_time": 1, "position": [1, 2, 3, 1]}]}, {"type": "actor", "path": "m.m2s"}]}' >"$c/act.json"
python3 "$root/tools/trackfix.py" build "$c/cam.json" "$c/track/cam.trk" "$c/act.json" "$c/track/act.trk"
# Collision tree images over the target's fixed grid mesh, from the separate
# Python builder; the first byte picks the kind (3: quantized no-leaf).
python3 "$root/tests/ccd_tree.py" grid "$c/grid.ccd"
{ printf '\x03'; cat "$c/grid.ccd"; } >"$c/ccd/grid.ccd"

# JPEG: 4:2:0, 4:4:4, grey, restart markers, odd sizes.
convert -seed 5 -size 33x17 plasma:red-blue -depth 8 "ppm:$c/pic.ppm"
cjpeg -quality 80 -outfile "$c/jpeg/420.jpg" "$c/pic.ppm"
cjpeg -quality 90 -sample 1x1 -outfile "$c/jpeg/444.jpg" "$c/pic.ppm"
cjpeg -quality 75 -grayscale -outfile "$c/jpeg/grey.jpg" "$c/pic.ppm"
cjpeg -quality 70 -restart 1B -outfile "$c/jpeg/restart.jpg" "$c/pic.ppm"
# PNG: every colour type the reader takes, interlaced, with a text chunk.
convert "$c/pic.ppm" "PNG24:$c/png/rgb.png"
convert "$c/pic.ppm" -alpha set -channel A -evaluate set 50% "PNG32:$c/png/rgba.png"
convert "$c/pic.ppm" -colors 16 "PNG8:$c/png/palette.png"
convert "$c/pic.ppm" -colorspace Gray -depth 8 "PNG:$c/png/grey.png"
convert "$c/pic.ppm" -monochrome "PNG:$c/png/bits.png"
convert "$c/pic.ppm" -interlace PNG -set comment "fuzz seed" "PNG24:$c/png/interlaced.png"
# INI: plain text as the engine writes and reads it.
printf '[S]\r\na=1\r\nk=v|w\r\n=\r\n\r\n[Profile]\r\n1_k=x\r\nn=42\r\nf=0.25\r\n' >"$c/ini/plain.ini"
printf '\xef\xbb\xbf[s]\na=\n; note\n[T]\nx=1\n' >"$c/ini/bom.ini"
# ZIP: a deflated and a stored member, and an empty one.
mkdir -p "$c/tree/Data"
seq 1 400 >"$c/tree/Data/Text.txt"
head -c 300 "$c/pic.ppm" >"$c/tree/Data/Stored.bin"
: >"$c/tree/Data/Empty.txt"
(cd "$c/tree" && zip -q -9 "$c/zip/deflated.zip" Data/Text.txt Data/Empty.txt && zip -q -0 "$c/zip/stored.zip" Data/Stored.bin)
# WAV: 8-bit mono and 16-bit stereo PCM.
sox -n -r 8000 -b 8 -c 1 "$c/wav/mono8.wav" synth 0.01 sine 440
sox -n -r 22050 -b 16 -c 2 "$c/wav/stereo16.wav" synth 0.005 square 300

# Runs one target; its exit status. The readers of INI files, archives,
# sounds and JPEG pictures (frames capped by the target) never need more than
# a few megabytes for inputs of a few kilobytes: a larger single allocation
# counts as a fault. PNG pictures may be 1032 times their image data, and a
# 1-bit picture grows 32 times on its way to RGBA; the texture readers keep
# libFuzzer's default limit.
run() {
  local t="$1" kind="${1%_fuzz}" limit=64
  case "$kind" in png) limit=256 ;; dds | pvr | ktx | webp) limit=2048 ;; esac
  ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -malloc_limit_mb="$limit" -artifact_prefix="$build/$kind-" "$c/$kind" >"$build/$kind.log" 2>&1
}
jobs="$(nproc)"
failed=()
for ((i = 0; i < ${#targets[@]}; i += jobs)); do
  batch=("${targets[@]:i:jobs}")
  echo "fuzzing ${batch[*]/%_fuzz/} for ${seconds} s"
  pids=()
  for t in "${batch[@]}"; do
    run "$t" &
    pids+=($!)
  done
  for k in "${!batch[@]}"; do
    if ! wait "${pids[$k]}"; then
      failed+=("${batch[$k]}")
    fi
  done
done
for t in "${targets[@]}"; do
  kind="${t%_fuzz}"
  if [[ " ${failed[*]-} " == *" $t "* ]]; then
    tail -n 40 "$build/$kind.log"
    echo "fuzz target $t found a fault (input saved under $build)"
  else
    echo "$kind: $(grep -E "^Done [0-9]+ runs" "$build/$kind.log" | tail -n 1)"
  fi
done
[ ${#failed[@]} -eq 0 ]
