#!/usr/bin/env bash
# The particle textures in Data/Res/Tex are what tools/make_particle_textures.sh
# writes: the script run into a work folder gives the same bytes, and
# ImageMagick reads each file back as an 8-bit RGBA picture of its size.
src="$2"
. "$src/tests/scriptlib.sh"
new_work_dir

bash "$src/tools/make_particle_textures.sh" "$work"
check "the script runs" $?
sizes=(32x32 16x16 32x32 32x32 32x32 64x64 16x64 128x128)
for i in 1 2 3 4 5 6 7 8; do
  name="Particle0$i.png"
  cmp -s "$work/$name" "$src/Data/Res/Tex/$name"
  check "$name is the script's output" $?
  info="$(identify -format '%wx%h %[channels] %z' "$src/Data/Res/Tex/$name" 2>/dev/null)"
  [ "$info" = "${sizes[$((i - 1))]} srgba 8" ]
  check "$name is ${sizes[$((i - 1))]} RGBA, 8 bits ($info)" $?
done
# The shapes are in the alpha: the middle of the soft dot is opaque, its
# corner clear.
centre="$(convert "$src/Data/Res/Tex/Particle01.png" -format '%[fx:int(255*p{16,16}.a)]' info: 2>/dev/null)"
corner="$(convert "$src/Data/Res/Tex/Particle01.png" -format '%[fx:int(255*p{0,0}.a)]' info: 2>/dev/null)"
[ "${centre:-0}" -gt 200 ] && [ "${corner:-255}" -lt 10 ]
check "the soft dot is opaque in the middle ($centre) and clear in the corner ($corner)" $?
finish particle_textures_test
