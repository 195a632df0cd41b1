#!/usr/bin/env bash
# Writes the particle textures Data/Res/Tex/Particle01.png .. Particle08.png
# with ImageMagick: white pictures whose alpha holds the shape, so that the
# particle colour tints them.
#   Particle01  32 x 32  soft round dot (snowflakes)
#   Particle02  16 x 16  small firm dot
#   Particle03  32 x 32  four-point star
#   Particle04  32 x 32  eight-point star
#   Particle05  32 x 32  soft ring
#   Particle06  64 x 64  glow with a faint cross (take sparkles)
#   Particle07  16 x 64  thin streak, bright in its top row (rain; screen-space
#                        weather shows the top row at the bottom of its quad)
#   Particle08 128 x 128 cloud from a seeded plasma (fog)
# All are 8-bit RGBA files (PNG32) without time stamps; the plasma has a fixed
# seed, so every run writes the same files. An argument names another output
# folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/Data/Res/Tex}"
mkdir -p "$out"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
common=(-strip -define png:exclude-chunks=date,time,tIME -depth 8)

# white SIZE NAME MASK...: a white picture of SIZE whose alpha is the grey
# mask built by the remaining ImageMagick arguments.
white() {
  local size="$1" name="$2"
  shift 2
  "$convert" -size "$size" xc:white \( "$@" -colorspace gray \) \
    -alpha off -compose CopyOpacity -composite "${common[@]}" "PNG32:$out/$name.png"
}

white 32x32 Particle01 -size 32x32 radial-gradient:white-black -evaluate pow 1.5
white 16x16 Particle02 -size 16x16 xc:black -fill white -draw 'circle 7.5,7.5 7.5,3' -blur 0x1
white 32x32 Particle03 -size 32x32 xc:black -fill white -stroke white \
  -draw 'line 16,1 16,31' -draw 'line 1,16 31,16' -draw 'circle 16,16 16,13' -blur 0x1.2
white 32x32 Particle04 -size 32x32 xc:black -fill white -stroke white \
  -draw 'line 16,1 16,31' -draw 'line 1,16 31,16' -draw 'line 5,5 27,27' -draw 'line 5,27 27,5' \
  -draw 'circle 16,16 16,13' -blur 0x1.2
white 32x32 Particle05 -size 32x32 xc:black -fill none -stroke white -strokewidth 3 \
  -draw 'circle 16,16 16,6' -blur 0x1.5
white 64x64 Particle06 \( -size 64x64 radial-gradient:white-black -evaluate pow 3 \) \
  \( -size 64x64 xc:black -stroke 'gray(40%)' -draw 'line 32,4 32,60' -draw 'line 4,32 60,32' -blur 0x1 \) \
  -compose Plus -composite
white 16x64 Particle07 \( -size 16x64 xc:black -fill white -draw 'rectangle 7,0 8,63' -blur 0x1.5 \) \
  \( -size 16x64 gradient:white-black \) -compose Multiply -composite
white 128x128 Particle08 \( -size 128x128 -seed 8 plasma:gray50-gray50 -colorspace gray -blur 0x6 -normalize \) \
  \( -size 128x128 radial-gradient:white-black \) -compose Multiply -composite
