#!/usr/bin/env bash
# Writes the renderer's default textures into Data/Res/Tex with ImageMagick:
#   Dummy.png  64 x 64 magenta and grey checkerboard, shown for missing pictures
#   White.png  8 x 8 opaque white, bound for "no texture" and while texturing is off
#   Red.png    8 x 8 opaque red, shown for uncompressed textures in the compressed-only check
# All are 8-bit RGBA files (PNG32) without time stamps, so that the output is
# the same on every run. A palette or grey file would not do: palette pictures
# take their top-left colour as transparent, grey ones load as coverage.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/Data/Res/Tex"
mkdir -p "$out"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
common=(-strip -define png:exclude-chunks=date,time,tIME -depth 8)
"$convert" -size 16x16 xc:'#FF00FF' -size 16x16 xc:'#808080' +append \
  \( -size 16x16 xc:'#808080' -size 16x16 xc:'#FF00FF' +append \) -append \
  -write mpr:tile +delete -size 64x64 tile:mpr:tile -alpha opaque "${common[@]}" "PNG32:$out/Dummy.png"
"$convert" -size 8x8 xc:'#FFFFFF' -alpha opaque "${common[@]}" "PNG32:$out/White.png"
"$convert" -size 8x8 xc:'#FF0000' -alpha opaque "${common[@]}" "PNG32:$out/Red.png"
