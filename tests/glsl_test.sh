#!/usr/bin/env bash
# Our GLSL sources checked by the reference compiler (glslangValidator) as
# GLSL ES 1.00, with every define text the engine can put in front of them:
# the lighting line (_VSL or _PSL) or the bloom's flag defines, followed by
# every combination of the six option lines. Each vertex and fragment pair
# is also linked, which checks that their interfaces match.
set -u
src="$2"
shaders="$src/Data/Shaders"
command -v glslangValidator >/dev/null || { echo "glslangValidator missing (glslang-tools)"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
checked=0

options() { # bit mask -> the option lines in the engine's order
  local m=$1
  (( m & 1 )) && printf '#define _INSTANCING\n'
  (( m & 2 )) && printf '#define _NOLIGHT\n'
  (( m & 4 )) && printf '#define _NOSPECULAR\n'
  (( m & 8 )) && printf '#define _FRESNEL\n'
  (( m & 16 )) && printf '#define _FOG\n'
  (( m & 32 )) && printf '#define _ALPHAKILL\n'
  return 0
}

check_pair() { # vertex source, fragment source, define text (printf format-free)
  local vs="$1" ps="$2" defines="$3" m
  for m in $(seq 0 63); do
    { printf '#version 100\n%s\n' "$defines"; options "$m"; cat "$shaders/$vs"; } >"$work/s.vert"
    { printf '#version 100\n%s\n' "$defines"; options "$m"; cat "$shaders/$ps"; } >"$work/s.frag"
    checked=$((checked + 1))
    if ! out="$(glslangValidator -l "$work/s.vert" "$work/s.frag" 2>&1)"; then
      failures=$((failures + 1))
      echo "FAIL: $vs + $ps with [$defines] options $m"
      echo "$out" | head -n 20
    fi
  done
}

for light in "#define _VSL" "#define _PSL"; do
  check_pair BasicVS.gl BasicPS.gl "$light"
  check_pair SkinningVS.gl BasicPS.gl "$light"
  check_pair TerrainVS.gl TerrainPS.gl "$light"
  check_pair SpriteVS.gl SpritePS.gl "$light"
done
crlf=$'\r\n'
for pass in 1 2 3 4; do
  check_pair BloomVS.gl BloomPS.gl "#define _PS${crlf}${crlf}${crlf}#define _SFXPASS${pass}${crlf}${crlf}${crlf}"
done
# Every source ends with a line break (the engine drops only that).
for f in "$shaders"/*.gl; do
  if [ -n "$(tail -c 1 "$f")" ]; then
    echo "FAIL: $f does not end with a line break"
    failures=$((failures + 1))
  fi
done
echo "glsl: $checked pairs checked, $failures failure(s)"
[ $failures -eq 0 ]
