#!/usr/bin/env bash
# Our GLSL sources checked by the reference compiler (glslangValidator) as
# GLSL ES 1.00, with every define text the engine can put in front of them:
# the lighting line (_VSL or _PSL) or the bloom's flag defines, followed by
# every combination of the six option lines. Each vertex and fragment pair
# of the first and last option combinations is also linked, which checks
# that their interfaces match.
set -u
src="$2"
shaders="$src/Data/Shaders"
command -v glslangValidator >/dev/null || { echo "glslangValidator missing (glslang-tools)"; exit 1; }
. "$(dirname "$0")/scriptlib.sh"
new_work_dir
checked=0

options() { # bit mask -> the option lines in the engine's order, in $opts
  local m=$1
  opts=""
  (( m & 1 )) && opts+=$'#define _INSTANCING\n'
  (( m & 2 )) && opts+=$'#define _NOLIGHT\n'
  (( m & 4 )) && opts+=$'#define _NOSPECULAR\n'
  (( m & 8 )) && opts+=$'#define _FRESNEL\n'
  (( m & 16 )) && opts+=$'#define _FOG\n'
  (( m & 32 )) && opts+=$'#define _ALPHAKILL\n'
  return 0
}

# Writes one pair of files for every option combination of a define text
# (shell built-ins only: 1536 files).
pairs=0
check_pair() { # vertex source, fragment source, define text
  local vs="$1" ps="$2" defines="$3" m vtext ftext
  vtext="$(<"$shaders/$vs")"
  ftext="$(<"$shaders/$ps")"
  for ((m = 0; m < 64; ++m)); do
    pairs=$((pairs + 1))
    options "$m"
    printf '#version 100\n%s\n%s%s\n' "$defines" "$opts" "$vtext" >"$work/p$pairs.vert"
    printf '#version 100\n%s\n%s%s\n' "$defines" "$opts" "$ftext" >"$work/p$pairs.frag"
    printf '%s + %s, defines [%s], options %d' "$vs" "$ps" "${defines//[$'\r\n']/ }" "$m" >"$work/p$pairs.what"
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
# Compile every file in one run of the validator (it names each file before
# its errors), then link the pairs of the first and the last option
# combination of each define text, which checks that the stages' interfaces
# match.
(cd "$work" && glslangValidator ./*.vert ./*.frag >"$work/compile.out" 2>&1)
awk '/^\.\/p[0-9]+\.(vert|frag)$/ { file = $0; next }
     /^ERROR:/ { if (!(file in seen)) { seen[file] = 1; print file } }' "$work/compile.out" |
  sed -E 's#^\./##; s#\.(vert|frag)$##' | sort -u >"$work/failed"
checked=$pairs
for ((n = 1; n <= pairs; n += 63)); do
  glslangValidator -l "$work/p$n.vert" "$work/p$n.frag" >"$work/p$n.link" 2>&1 || echo "p$n" >>"$work/failed"
done
sort -u -o "$work/failed" "$work/failed"
while read -r n; do
  [ -n "$n" ] || continue
  failures=$((failures + 1))
  echo "FAIL: $(cat "$work/$n.what")"
  awk -v n="$n" '/^\.\/p[0-9]+\.(vert|frag)$/ { on = ($0 == "./" n ".vert" || $0 == "./" n ".frag") }
                on' "$work/compile.out" | head -n 12
  [ -f "$work/$n.link" ] && head -n 12 "$work/$n.link"
done <"$work/failed"
# Every source ends with a line break (the engine drops only that).
for f in "$shaders"/*.gl; do
  if [ -n "$(tail -c 1 "$f")" ]; then
    echo "FAIL: $f does not end with a line break"
    failures=$((failures + 1))
  fi
done
echo "glsl: $checked pairs checked, $failures failure(s)"
[ $failures -eq 0 ]
