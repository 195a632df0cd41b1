#!/usr/bin/env bash
# A window smaller than its scene shows the scene's GUI menu scaled down, its
# letters as well as its pictures: the menu of such a window (fitted to a small
# screen, or asked at a size of a larger scene) is compared with the same
# scene's menu in a window of the scene's own size, scaled down to the small
# window with ImageMagick. The letters' bounding boxes (the button labels, the
# level list's selected row, and the developer menu's rows drawn in the engine
# font) must have the scaled-down reference's size, within a pixel and a
# half and a few percent. Each window runs on a private X server of its own
# screen size.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"

command -v convert >/dev/null || { echo "ImageMagick's convert is missing"; exit 77; }
new_work_dir
export ALSOFT_DRIVERS=null

# The menus, by product: where the letters lie, as fractions of the window (x y w h of a crop
# holding one white text on the menu's blue or dark panel).
ZUMR_TEXTS="play:.70,.22,.22,.09 first-row:.055,.253,.30,.085 rebuild:.70,.515,.22,.085"
WYLT_TEXTS="play:.40,.22,.20,.085 words:.40,.375,.20,.085 quit:.40,.66,.20,.085"
# The developer menu's rows (ZUMR, DIP switch 0x80000000): the lower left of the window, over the
# level-select menu's dark list panel.
DEV_TEXTS="dev-rows:0,.40,.49,.60"

xvfb_now=""
on_screen() { # WxH: a private X server of that screen size in place of the last one
  [ -n "$xvfb_now" ] && { kill "$xvfb_now" 2>/dev/null; wait "$xvfb_now" 2>/dev/null; }
  start_xvfb "$1" || return 1
  xvfb_now="$XVFB_PID"
}

window_size() { xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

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
    size="$(window_size)"
    tap $(( ${size%x*} / 2 )) $(( ${size#*x} / 2 ))
    log_wait "Game state 2 -> 5"
    require "$code: a tap on the title leads to the menu" $?
  fi
  log_wait "Screen: faded in, game state 5" 180
  require "$code $* on a $screen screen: the menu fades in" $?
  size="$(window_size)"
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

near() { # measured expected: within 1.5 px plus 8 % of the expected size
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
    [ "$rw" -gt 0 ] && near "$sw" "$ew" && near "$sh" "$eh" && ok=0
    [ "$ok" -eq 0 ] || { keep_frame "$ref"; keep_frame "$small"; keep_frame "$work/scaled.ppm"; }
    check "$what: the $name letters are the scene's scaled down (${sw}x$sh, the reference's ${rw}x$rh scaled: ${ew}x$eh)" "$ok"
  done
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

# WYLT: its 480-line scene at its own size, and in a window fitted to a 640x480 screen (640x358).
menu_of WYLT 1920x1080 wylt-480
require "WYLT's 480-line menu at its own size is grabbed (${size})" $([ "$size" = 856x480 ]; echo $?)
menu_of WYLT 640x480 wylt-480-fitted
check "WYLT's window is fitted to the 640x480 screen (${size})" $([ "${size#*x}" -lt 480 ]; echo $?)
compare_texts "WYLT's main menu fitted to ${size}" "$work/wylt-480.ppm" "$work/wylt-480-fitted.ppm" "$WYLT_TEXTS"

finish "menu scale"
