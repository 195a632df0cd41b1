#!/usr/bin/env bash
# A GUI menu shows its scene's menu scaled, its letters as well as its
# pictures, whatever the window: the menu of a window smaller than its scene
# (fitted to a small screen, or asked at a size of a larger scene), and the
# 16:9 band of a 4:3 frame (full screen on a 4:3 screen, or a 4:3 window) with
# bars above and below it, are compared with the same scene's menu in a 16:9
# window of the scene's own size, scaled down to the small window or the band
# with ImageMagick. The letters' bounding boxes (the button labels, the level
# list's selected row, and the developer menu's rows drawn in the engine
# font) must have the scaled-down reference's size, within a pixel and a
# half and a few percent. Each window runs on a private X server of its own
# screen size.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"

# The letters are measured with ImageMagick, one of the packages the tests
# need (tools/packages.txt): without it the test cannot run, and fails.
command -v convert >/dev/null
require "ImageMagick's convert is installed (tools/packages.txt)" $?
new_work_dir
export ALSOFT_DRIVERS=null

# The menus, by product: where the letters lie, as fractions of the menu (x y w h of a crop
# holding one white text on the menu's blue or dark panel).
ZUMR_TEXTS="play:.70,.22,.22,.09 first-row:.055,.253,.30,.085 rebuild:.70,.515,.22,.085"
WYLT_TEXTS="play:.40,.22,.20,.085 words:.40,.375,.20,.085 quit:.40,.66,.20,.085"
# The developer menu's rows (ZUMR, DIP switch 0x80000000): the lower left of the menu, over the
# level-select menu's dark list panel.
DEV_TEXTS="dev-rows:0,.40,.49,.60"

xvfb_now=""
on_screen() { # WxH: a private X server of that screen size in place of the last one
  [ -n "$xvfb_now" ] && { kill "$xvfb_now" 2>/dev/null; wait "$xvfb_now" 2>/dev/null; }
  start_xvfb "$1" || return 1
  xvfb_now="$XVFB_PID"
}

menu_of() { # code screen name [options...]: the product's GUI menu in a window on a screen of that
  # size, grabbed once it holds still into $work/<name>.ppm (with the developer menu over it into
  # $work/<name>-dev.ppm for ZUMR); sets size (the window's WxH)
  local code="$1" screen="$2" name="$3" game="$work/game-$1" w h
  shift 3
  size=""
  on_screen "$screen" || return 1
  [ -d "$game" ] || product_install "$code" "$game" || return 1
  if [ "$code" = ZUMR ]; then product_start "$game" "$code" -dipsw=80000000 "$@"; else product_start "$game" "$code" "$@"; fi
  require "$code $* on a $screen screen: the window appears" $([ -n "$wid" ]; echo $?)
  if [ "$code" = WYLT ]; then
    # The title picture first; a tap once it has faded in leads to the menu.
    log_wait "Screen: faded in, game state 2" 180
    require "$code: the title is up" $?
    size="$(win_size | tr ' ' x)"
    tap $(( ${size%x*} / 2 )) $(( ${size#*x} / 2 ))
    log_wait "Game state 2 -> 5"
    require "$code: a tap on the title leads to the menu" $?
  fi
  log_wait "Screen: faded in, game state 5" 180
  require "$code $* on a $screen screen: the menu fades in" $?
  size="$(win_size | tr ' ' x)"
  w="${size%x*}" h="${size#*x}"
  frame_steady "$work/$name.ppm" "${size}+0+0"
  check "$code $* on a $screen screen: the menu holds still" $?
  if [ "$code" = ZUMR ]; then
    dev_menu
    check "$code $* on a $screen screen: the developer menu opens" $?
    frame_steady "$work/$name-dev.ppm" "${size}+0+0"
    check "$code $* on a $screen screen: the developer menu holds still" $?
    xdotool key --window "$wid" Tab
  fi
  close_and_wait "$pid" "$wid"
  [ "$w" -gt 0 ] && [ "$h" -gt 0 ]
}

text_box() { # picture fx,fy,fw,fh: "w h" of the bounding box of the white letters in that crop
  # (pixels within 30 % of white); "0 0" for none
  local W H g box
  read -r W H <<<"$(identify -format '%w %h' "$1")"
  g="$(awk -v W="$W" -v H="$H" -v r="$2" 'BEGIN { split(r, f, ","); printf "%dx%d+%d+%d", f[3] * W, f[4] * H, f[1] * W, f[2] * H }')"
  box="$(convert "$1" -crop "$g" +repage -fuzz 30% -fill black +opaque white -format '%@' info: 2>/dev/null)"
  box="${box%%+*}"
  case "$box" in [1-9]*x[1-9]*) echo "${box%x*} ${box#*x}" ;; *) echo "0 0" ;; esac
}

size_near() { # measured expected: a size in pixels within 1.5 px plus 8 % of the expected one
  awk -v m="$1" -v e="$2" 'BEGIN { d = m - e; if (d < 0) d = -d; exit !(m > 0 && d <= 1.5 + 0.08 * e) }'
}

compare_texts() { # what reference small texts: the letters of each text of the small window's picture
  # have the size of the reference's scaled to the small window
  local what="$1" ref="$2" small="$3" item name rect rw rh sw sh W H k ew eh ok
  read -r W H <<<"$(identify -format '%w %h' "$small")"
  convert "$ref" -resize "${W}x${H}!" "$work/scaled.ppm"
  for item in $4; do
    name="${item%%:*}" rect="${item#*:}"
    read -r rw rh <<<"$(text_box "$ref" "$rect")"
    read -r sw sh <<<"$(text_box "$small" "$rect")"
    k="$(awk -v a="$H" -v b="$(identify -format '%h' "$ref")" 'BEGIN { print a / b }')"
    ew="$(awk -v v="$rw" -v k="$k" 'BEGIN { printf "%.1f", v * k }')"
    eh="$(awk -v v="$rh" -v k="$k" 'BEGIN { printf "%.1f", v * k }')"
    ok=1
    [ "$rw" -gt 0 ] && size_near "$sw" "$ew" && size_near "$sh" "$eh" && ok=0
    [ "$ok" -eq 0 ] || { keep_frame "$ref"; keep_frame "$small"; keep_frame "$work/scaled.ppm"; }
    check "$what: the $name letters are the scene's scaled down (${sw}x$sh, the reference's ${rw}x$rh scaled: ${ew}x$eh)" "$ok"
  done
}

in_band() { # name: the menu's band of $work/<name>.ppm (the part that is not the black bars above
  # and below it) cut out into $work/<name>-band.ppm, and the same part of the developer menu's
  # picture when there is one; sets band (WxH+X+Y). Checks that the band is 16:9 with bars above and
  # below it.
  local pic="$work/$1.ppm" W H bw bh
  band="$(convert "$pic" -fuzz 4% -format '%@' info: 2>/dev/null)"
  read -r W H <<<"$(zumr_frame size "$pic" | tr x ' ')"
  [[ "$band" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || band="0x0+0+0"
  bw="${band%%x*}" bh="${band#*x}" bh="${bh%%+*}"
  check "$1: the menu is a 16:9 band ($band) of the ${W}x$H window with bars above and below" \
    $([ "$bw" -eq "$W" ] && [ "$bh" -lt $((H - 8)) ] && [ $((bw * 9 - bh * 16)) -le $((bw / 50)) ] &&
      [ $((bh * 16 - bw * 9)) -le $((bw / 50)) ]; echo $?)
  [ "$bw" -gt 0 ] || { keep_frame "$pic"; return 1; }
  zumr_frame small "$pic" "$work/$1-band.ppm" "${bw}x$bh" "$band"
  [ -s "$work/$1-dev.ppm" ] && zumr_frame small "$work/$1-dev.ppm" "$work/$1-dev-band.ppm" "${bw}x$bh" "$band"
  return 0
}

# ZUMR: its 720-line scene in a 1280x720 window, and the same scene in a window fitted to an 800x600
# screen (800x450).
menu_of ZUMR 1920x1080 zumr-720
require "ZUMR's 720-line menu at its own size is grabbed (${size})" $([ "$size" = 1280x720 ]; echo $?)
menu_of ZUMR 800x600 zumr-720-fitted
check "ZUMR's window is fitted to the 800x600 screen (${size})" $([ "$size" = 800x450 ]; echo $?)
compare_texts "ZUMR's menu fitted to 800x450" "$work/zumr-720.ppm" "$work/zumr-720-fitted.ppm" "$ZUMR_TEXTS"
compare_texts "ZUMR's developer menu fitted to 800x450" "$work/zumr-720-dev.ppm" "$work/zumr-720-fitted-dev.ppm" \
  "$DEV_TEXTS"

# ZUMR asked for 1920x1080: the 1080-line scene at its own size on a large screen, and in a window
# fitted to a 1024x768 screen (1024x576).
menu_of ZUMR 2560x1440 zumr-1080 -w=1920 -h=1080
require "ZUMR's 1080-line menu at its own size is grabbed (${size})" $([ "$size" = 1920x1080 ]; echo $?)
menu_of ZUMR 1024x768 zumr-1080-fitted -w=1920 -h=1080
check "ZUMR's 1920x1080 window is fitted to the 1024x768 screen (${size})" $([ "$size" = 1024x576 ]; echo $?)
compare_texts "ZUMR's 1080-line menu fitted to 1024x576" "$work/zumr-1080.ppm" "$work/zumr-1080-fitted.ppm" \
  "$ZUMR_TEXTS"
compare_texts "ZUMR's 1080-line developer menu fitted to 1024x576" "$work/zumr-1080-dev.ppm" \
  "$work/zumr-1080-fitted-dev.ppm" "$DEV_TEXTS"

# ZUMR full screen on a 4:3 screen: its 720-line scene in a 960x720 frame shown on 800x600, the
# menu in the frame's 16:9 band, against the 1280x720 menu scaled into the band.
menu_of ZUMR 800x600 zumr-4x3-screen -f=1
check "ZUMR full screen fills the 800x600 screen (${size})" $([ "$size" = 800x600 ]; echo $?)
if in_band zumr-4x3-screen; then
  compare_texts "ZUMR full screen on a 4:3 screen, its menu in the band $band" "$work/zumr-720.ppm" \
    "$work/zumr-4x3-screen-band.ppm" "$ZUMR_TEXTS"
  compare_texts "ZUMR's developer menu full screen on a 4:3 screen" "$work/zumr-720-dev.ppm" \
    "$work/zumr-4x3-screen-dev-band.ppm" "$DEV_TEXTS"
fi

# ZUMR's 1080-line scene in a 4:3 window (1440x1080): the band shows the 1920x1080 menu scaled,
# with that menu's larger text scale.
menu_of ZUMR 2560x1440 zumr-1080-4x3 -w=1440 -h=1080
check "ZUMR's 4:3 window of the 1080-line scene is 1440x1080 (${size})" $([ "$size" = 1440x1080 ]; echo $?)
if in_band zumr-1080-4x3; then
  compare_texts "ZUMR's 1080-line menu in a 4:3 window, in the band $band" "$work/zumr-1080.ppm" \
    "$work/zumr-1080-4x3-band.ppm" "$ZUMR_TEXTS"
  compare_texts "ZUMR's 1080-line developer menu in a 4:3 window" "$work/zumr-1080-dev.ppm" \
    "$work/zumr-1080-4x3-dev-band.ppm" "$DEV_TEXTS"
fi

# WYLT: its 480-line scene at its own size, and in a window fitted to a 640x480 screen (640x358).
menu_of WYLT 1920x1080 wylt-480
require "WYLT's 480-line menu at its own size is grabbed (${size})" $([ "$size" = 856x480 ]; echo $?)
menu_of WYLT 640x480 wylt-480-fitted
check "WYLT's window is fitted to the 640x480 screen (${size})" $([ "${size#*x}" -lt 480 ]; echo $?)
compare_texts "WYLT's main menu fitted to ${size}" "$work/wylt-480.ppm" "$work/wylt-480-fitted.ppm" "$WYLT_TEXTS"

# WYLT in a 4:3 window (640x480): its 480-line scene's menu in the frame's 16:9 band, against the
# 856x480 menu scaled into the band.
menu_of WYLT 1920x1080 wylt-4x3 -w=640 -h=480
check "WYLT's 4:3 window is 640x480 (${size})" $([ "$size" = 640x480 ]; echo $?)
in_band wylt-4x3 &&
  compare_texts "WYLT's main menu in a 4:3 window, in the band $band" "$work/wylt-480.ppm" "$work/wylt-4x3-band.ppm" \
    "$WYLT_TEXTS"

finish "menu scale"
