#!/usr/bin/env bash
# The script tests' window grabber (tests/tools/zumr_frame): its colour
# shares count what ImageMagick's -fuzz counts, to the edge of the fuzz;
# crops are clipped as -crop clips them; changed and lit pixels are counted
# by their thresholds; the bars' columns average as -scale does; a window is
# read as import reads it, on the screen and partly off it; damaged pictures
# are refused with a message and exit code 1.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
new_work_dir
cd "$work" || exit 1

bytes() { # values...: those bytes on the output (printf's octal escapes, no program started)
  local v o out=""
  for v in "$@"; do printf -v o '\\%03o' "$v"; out+="$o"; done
  printf "$out"
}
ppm() { # file width height "r g b"...: a binary PPM of those pixels, row by row
  local f="$1" w="$2" h="$3"
  shift 3
  [ "$#" -eq $((w * h)) ] || { echo "ppm $f: $# pixels for ${w}x$h"; exit 1; }
  { printf 'P6\n%d %d\n255\n' "$w" "$h"; bytes $*; } >"$f"
}
be32() { # values...: each as 4 bytes, the most significant first
  local v
  for v in "$@"; do bytes $((v >> 24 & 255)) $((v >> 16 & 255)) $((v >> 8 & 255)) $((v & 255)); done
}
im_share() { # file colour fuzz [geometry]: the share ImageMagick's -fuzz gives (matched pixels made
  # transparent, their alpha counted)
  local crop=()
  [ -n "${4:-}" ] && crop=(-crop "$4" +repage)
  convert "$1" "${crop[@]}" -alpha off -fuzz "$3%" -transparent "$2" -alpha extract -negate -format '%[fx:mean]' info:
}
same() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d < 1e-5) }'; }

# ---- Shares at the edges of the fuzz ----
# Around grey 100 at 4 %: a pixel matches while the squared channel
# differences add up to at most 3 x (0.04 x 255)^2 = 312: one channel 17
# away (289) does, 18 (324) not; all three 10 away (300) do, 11 (363) not;
# two channels 12 away (288) do, 13 (338) not. A near-white pixel never does.
ppm edge.ppm 8 1 "100 100 100" "117 100 100" "118 100 100" "110 110 110" "111 111 111" "112 100 112" \
  "100 113 113" "250 250 250"
# Around white at 8 % (limit 1248): all three 21 away (1323) do not match, one
# channel 21 away (441) does; at 4 % (limit 312) that one does not either.
ppm white.ppm 4 1 "255 255 255" "234 234 234" "234 255 255" "0 0 0"
while read -r file colour fuzz geometry want; do
  [ "$geometry" = - ] && geometry=""
  got="$(zumr_frame share "$file" "$colour" "$fuzz" ${geometry:+"$geometry"})"
  im="$(im_share "$file" "$colour" "$fuzz" "$geometry")"
  check "share of $colour at $fuzz % in $file ${geometry:-(whole)}: $got, ImageMagick $im, expected $want" \
    $(same "$got" "$want" && same "$got" "$im"; echo $?)
done <<'EOF'
edge.ppm #646464 4 - 0.5
edge.ppm rgb(100,100,100) 4 4x1+0+0 0.75
edge.ppm #646464 4 100x1+6+0 0
edge.ppm #646464 4 50%x100%+0+0 0.75
edge.ppm #646464 0 - 0.125
edge.ppm #646464 100 - 1
white.ppm white 8 - 0.5
white.ppm #fff 4 - 0.25
white.ppm black 1 - 0.25
EOF
zumr_frame share edge.ppm white 4 2x2+50+50 >/dev/null 2>&1
check "a crop outside the picture is an error" $([ $? -eq 1 ]; echo $?)
zumr_frame share edge.ppm "#12345" 4 >/dev/null 2>&1
check "a colour not read is a usage error" $([ $? -eq 2 ]; echo $?)

# ---- Changed and lit pixels ----
# changed: a channel more than 24 away. lit: the channel up 60 or more while
# the other two stay within 12.
ppm before.ppm 6 1 "100 100 100" "100 100 100" "100 100 100" "100 100 100" "100 100 100" "100 100 100"
ppm after.ppm 6 1 "124 100 100" "100 125 100" "100 100 75" "160 112 88" "159 100 100" "160 113 100"
while read -r question geometry extra want; do
  [ "$extra" = - ] && extra=""
  got="$(zumr_frame "$question" before.ppm after.ppm "$geometry" $extra)"
  check "$question $extra in $geometry: $got, expected $want" $([ "$got" = "$want" ]; echo $?)
done <<'EOF'
changed 6x1+0+0 - 5
changed 3x1+0+0 - 2
lit 6x1+0+0 r 1
lit 6x1+0+0 b 0
EOF
ppm small.ppm 2 1 "0 0 0" "0 0 0"
zumr_frame changed before.ppm small.ppm 2x1+0+0 >/dev/null 2>&1
check "pictures of two sizes are not compared" $([ $? -eq 1 ]; echo $?)

# ---- The bars' columns, as -scale averages them ----
row=()
for ((x = 0; x < 23; x++)); do row+=("$((x * 40 % 256)) $((x * 90 % 256)) $((255 - x * 10))"); done
ppm bars.ppm 23 3 "${row[@]}" "${row[@]}" "${row[@]}"
# (within 1: -scale rounds from 16 bits)
while read -r geometry n what; do
  got="$(zumr_frame columns bars.ppm "$geometry" "$n")"
  want="$(convert bars.ppm -crop "$geometry" +repage -scale "${n}x1!" -depth 8 txt:- |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p')"
  check "$what: $n columns of $geometry ($(echo $got); -scale: $(echo $want))" \
    $(paste <(echo "$got") <(echo "$want") | awk 'NF != 6 { bad = 1 } { for (k = 1; k <= 3; k++) { d = $k - $(k + 3); if (d < -1 || d > 1) bad = 1 } } END { exit bad || NR == 0 }'; echo $?)
done <<'EOF'
21x2+1+1 7 even columns
23x3+0+0 5 uneven columns, a pixel on an edge weighed by its part inside
EOF

# ---- Pictures scaled down as -scale scales them, and their distance as
# compare -metric RMSE measures it ----
px=()
for ((y = 0; y < 7; y++)); do
  for ((x = 0; x < 23; x++)); do px+=("$(((x * 37 + y * 11) % 256)) $(((x * y * 13) % 256)) $(((255 - x * 9 + y * 5) % 256))"); done
done
ppm pattern.ppm 23 7 "${px[@]}"
pixels() { tail -c "$2" "$1" | od -An -tu1 -v | xargs -n 1; } # file bytes: its last bytes, one a line
while read -r size geometry what; do
  [ "$geometry" = - ] && geometry=""
  zumr_frame small pattern.ppm small.ppm "$size" "$geometry"
  convert pattern.ppm ${geometry:+-crop "$geometry" +repage} -scale "$size!" -depth 8 im.ppm
  w="${size%x*}" h="${size#*x}" got="$(zumr_frame size small.ppm)"
  check "$what: ${geometry:-the whole} scaled to $size as -scale scales it (within 1; $got)" \
    $([ "$got" = "$size" ] &&
      paste <(pixels small.ppm $((w * h * 3))) <(pixels im.ppm $((w * h * 3))) |
      awk 'NF != 2 { bad = 1 } { d = $1 - $2; if (d < -1 || d > 1) bad = 1 } END { exit bad || NR == 0 }'; echo $?)
done <<'EOF2'
5x3 - uneven steps both ways
7x4 20x6+2+1 a crop
23x7 - the same size
EOF2
convert pattern.ppm -crop 23x3+0+0 +repage top.ppm
im="$(compare -metric RMSE bars.ppm top.ppm null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p')"
got="$(zumr_frame distance bars.ppm top.ppm)"
check "distance of two pictures: $got, compare's RMSE $im" $(same "$got" "$im" && [ "$got" != 0 ]; echo $?)
zumr_frame distance bars.ppm pattern.ppm >/dev/null 2>&1
check "distance of pictures of two sizes: exit code 1" $([ $? -eq 1 ]; echo $?)

# ---- Damaged pictures ----
printf 'P6\n4 4\n255\n' >short.ppm
printf 'P6\n99999999 4\n255\n' >huge.ppm
printf 'P6\n' >nosize.ppm
: >empty.ppm
head -c 100 /dev/zero | sed 's/^/x/' >junk.ppm
{ be32 100 7 2 24 4 4 0 0 32 0 32 16 8 4 0xff0000 0xff00 0xff 8 256 0 4 4 0 0 0; bytes $(printf '0 %.0s' {1..32}); } >bpp16.xwd
{ be32 100 7 2 24 4 4 0 0 32 0 32 32 16 4 0xff0000 0xff00 0xff 8 256 0 4 4 0 0 0; bytes $(printf '0 %.0s' {1..20}); } >cut.xwd
for f in short huge nosize empty junk bpp16 cut; do
  file="$(ls "$f".*)"
  zumr_frame share "$file" white 4 >/dev/null 2>"$f.err"
  rc=$?
  check "damaged $file: refused with a message, exit code 1 (got $rc: $(head -c 80 "$f.err"))" \
    $([ $rc -eq 1 ] && grep -q '^zumr_frame: ' "$f.err" && ! grep -q 'Sanitizer\|runtime error' "$f.err"; echo $?)
done

# ---- A window, read as import reads it ----
start_xvfb 640x480 || exit 1
xmessage -geometry 200x100+20+30 "a window to grab" >/dev/null 2>&1 </dev/null &
wid="$(find_window 30 '^xmessage$')"
require "a window to grab appears" $([ -n "$wid" ]; echo $?)
drawn() { # the window shows its black text on white (read into window.ppm), and the same as at
  # the grab before (a moved window repaints what it brought onto the screen a moment later)
  [ -e "$work/window.ppm" ] && mv "$work/window.ppm" "$work/before.ppm"
  awk -v s="$(zumr_frame shot "$wid" "$work/window.ppm" share - white 1)" 'BEGIN { exit !(s > 0.5 && s < 0.99) }' &&
    [ -e "$work/before.ppm" ] &&
    [ "$(zumr_frame size "$work/window.ppm")" = "$(zumr_frame size "$work/before.ppm")" ] &&
    [ "$(zumr_frame changed "$work/before.ppm" "$work/window.ppm" "$(zumr_frame size "$work/window.ppm")+0+0")" = 0 ]
}
for place in "20 30" "-40 -25" "560 400"; do
  xdotool windowmove --sync "$wid" $place 2>/dev/null
  rm -f "$work/window.ppm" "$work/before.ppm"
  wait_until drawn
  check "at $place: the grab shows black text on white ($(zumr_frame share "$work/window.ppm" white 1) white)" $?
  import -window "$wid" "$work/window.png" 2>/dev/null
  size="$(identify -format '%wx%h' "$work/window.png" 2>/dev/null)"
  mine="$(zumr_frame size "$work/window.ppm")"
  check "at $place: the grab has import's size ($mine, $size)" $([ "$mine" = "$size" ]; echo $?)
  check "at $place: and import's pixels ($(zumr_frame changed "$work/window.ppm" "$work/window.png" "$size+0+0") differ)" \
    $([ "$(zumr_frame changed "$work/window.ppm" "$work/window.png" "$size+0+0")" = 0 ]; echo $?)
  [ "$place" = "20 30" ] || continue
  # One pixel grabbed alone is that pixel of the whole window's grab: white
  # ones at the corners, and the first of the black text.
  text="$(tail -c $((200 * 100 * 3)) "$work/window.ppm" | od -An -tu1 -v | xargs -n 3 |
    awk '$1 + $2 + $3 < 150 { print (NR - 1) % 200, int((NR - 1) / 200); exit }')"
  check "the window at 20 30 has black text (first at ${text:-none})" $([ -n "$text" ]; echo $?)
  for at in "0 0" "199 99" "${text:-0 0}"; do
    got="$(zumr_frame spot "$wid" $at)"
    check "the pixel at $at alone: $got, in the whole window $(zumr_frame pixel "$work/window.ppm" $at)" \
      $([ -n "$got" ] && [ "$got" = "$(zumr_frame pixel "$work/window.ppm" $at)" ]; echo $?)
  done
done
zumr_frame spot "$wid" 200 10 >/dev/null 2>&1
check "a pixel outside the window: exit code 1" $([ $? -eq 1 ]; echo $?)
zumr_frame shot 0x7fffffff "$work/none.ppm" 2>/dev/null
check "no window: exit code 1, no picture" $([ $? -eq 1 ] && [ ! -e "$work/none.ppm" ]; echo $?)
finish "frame tool"
