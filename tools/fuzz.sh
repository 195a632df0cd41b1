#!/usr/bin/env bash
# Builds the libFuzzer targets of the file readers with clang (AddressSanitizer
# and UBSan) and runs each for a short time from a small seed corpus made
# here by the tools. Usage: bash tools/fuzz.sh [seconds per target]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-15}"
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZUMR_TESTS=OFF -DZUMR_BENCH=OFF \
  -DZUMR_FUZZ=ON >/dev/null
targets=(dds_fuzz pvr_fuzz ktx_fuzz webp_fuzz)
targets+=(levelini_fuzz)
targets+=(m2s_fuzz m3s_fuzz m5s_fuzz msh_fuzz)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$corpus"/{dds,pvr,ktx,webp}
convert -size 16x16 gradient:red-blue -define dds:compression=dxt1 -define dds:mipmaps=4 "$corpus/dds/dxt1.dds"
convert -size 8x8 gradient:green-yellow -define dds:compression=none "$corpus/dds/rgb.dds"
convert -size 16x16 gradient:red-blue "$corpus/pic.png"
cwebp -quiet "$corpus/pic.png" -o "$corpus/webp/lossy.webp"
cwebp -quiet -lossless "$corpus/pic.png" -o "$corpus/webp/lossless.webp"
# Level files and the game configuration of the demo data: the first byte
# picks the configuration (0), level (1) or HUD (2) reader.
mkdir -p "$corpus/levelini"
python3 "$root/tools/make_demo_data.py" --if-needed
for f in "$root"/Data/H0[1-4]/0720/Level.ini "$root"/Data/HUD/0720/Level.ini "$root"/Data/Res/Cfg/ZUMR.cfg.txt; do
  n="$(echo "$f" | tr '/' '_')"
  { printf '\x00'; cat "$f"; } >"$corpus/levelini/cfg$n"
  { printf '\x01'; cat "$f"; } >"$corpus/levelini/lvl$n"
  { printf '\x02'; cat "$f"; } >"$corpus/levelini/hud$n"
done
mkdir -p "$corpus"/{m2s,m3s,m5s,msh}
python3 "$root/tools/meshfix.py" build "$root"/tests/meshes/cube.m2s.json "$corpus/m2s/cube.m2s" \
  "$root"/tests/meshes/parts.m2s.json "$corpus/m2s/parts.m2s" "$root"/tests/meshes/nodes.m3s.json \
  "$corpus/m3s/nodes.m3s" "$root"/tests/meshes/skin.m5s.json "$corpus/m5s/skin.m5s" \
  "$root"/tests/meshes/weights.m5s.json "$corpus/m5s/weights.m5s" "$root"/tests/meshes/nodes.msh.json \
  "$corpus/msh/nodes.msh"

for t in "${targets[@]}"; do
  kind="${t%_fuzz}"
  echo "fuzzing $kind for ${seconds} s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -artifact_prefix="$build/$kind-" "$corpus/$kind" >"$build/$kind.log" 2>&1; then
    tail -n 40 "$build/$kind.log"
    echo "fuzz target $t found a fault (input saved under $build)"
    exit 1
  fi
  tail -n 1 "$build/$kind.log"
done
