#!/usr/bin/env bash
# The developer menu's rows (DIP switch 0x80000000, Tab) over the level
# viewer's menu in the real program under Xvfb, on a 4:3 window (the 16:9
# menu scene with bars above and below it) and full screen on a 2560 x 1080
# screen (bars at its sides): no text of the menu stands in the bars, the
# rows lie inside the part of the frame the scene is drawn into, and each
# row's text is centred in its row's height.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"

start_xvfb 2560x1080 || exit 1
new_work_dir
export ALSOFT_DRIVERS=null
game="$work/game"
product_install ZUMR "$game" || exit 1

scene_box() { # picture: "w h x y" of the box around the pixels that are not black (the scene; the
  # bars stay black)
  local box
  box="$(convert "$1" -fuzz 4% -format '%@' info: 2>/dev/null)"
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || { echo "0 0 0 0"; return; }
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
}

menu_drawn() { # picture: the rows' view (rows_geo, of rows_area pixels) is drawn: its dark box has
  # changed most of the scene's pixels there, and it shows lit text
  [ "$(frame_changed "$work/scene.ppm" "$1" "$rows_geo")" -gt $((rows_area / 2)) ] &&
    [ "$(lit_box "$1" "$rows_geo" | cut -d' ' -f1)" -gt 0 ]
}

check_case() { # case options...: the menu over the level viewer's menu, measured in the window's picture
  local name="$1" ww wh sw sh sx sy n rx ry rw rhh fw fh x0 y0 x1 y1 i top bot tw th tx ty off
  shift
  product_start "$game" ZUMR -dipsw=80000000 "$@"
  require "$name: the window appears" $([ -n "$wid" ]; echo $?)
  xdotool windowfocus --sync "$wid" 2>/dev/null
  log_wait "Level select: 4 levels" 180
  require "$name: the menu is up" $?
  log_wait "Screen: faded in, game state 5" 180
  read -r ww wh <<<"$(win_size)"
  # The scene before the menu opens: where the picture is not black.
  frame_steady "$work/scene.ppm" "${ww}x${wh}+0+0"
  read -r sw sh sx sy <<<"$(scene_box "$work/scene.ppm")"
  check "$name: the scene leaves bars in the ${ww}x${wh} window (scene ${sw}x${sh}+${sx}+${sy})" \
    $([ "$sw" -gt 0 ] && { [ "$sw" -lt "$ww" ] || [ "$sh" -lt "$wh" ]; }; echo $?)
  n="$(log_count "$DEV_MENU_ROWS")"
  key_until Tab "$DEV_MENU_ROWS" "$((n + 1))"
  require "$name: Tab opens the developer menu" $?
  read -r rx ry rw rhh n fw fh <<<"$(dev_menu_rows)"
  # The rows in window pixels (the frame is stretched over the window).
  read -r x0 y0 x1 y1 <<<"$(awk -v x="$rx" -v y="$ry" -v w="$rw" -v h="$rhh" -v fw="$fw" -v fh="$fh" -v ww="$ww" -v wh="$wh" \
    'BEGIN { sx = ww / fw; sy = wh / fh; printf "%d %d %d %d\n", x * sx, y * sy, (x + w) * sx, (y + h) * sy }')"
  # The rows once drawn over the scene.
  rows_geo="$((x1 - x0))x$((y1 - y0))+${x0}+${y0}"
  rows_area=$(( (x1 - x0) * (y1 - y0) ))
  frame_until "$work/menu.ppm" menu_drawn
  check "$name: the rows show their text" $?
  check "$name: the rows (${x0}..${x1} x ${y0}..${y1}) lie inside the scene (${sx}..$((sx + sw)) x ${sy}..$((sy + sh)))" \
    $([ "$x0" -ge "$sx" ] && [ "$y0" -ge "$sy" ] && [ "$x1" -le $((sx + sw)) ] && [ "$y1" -le $((sy + sh)) ]; echo $?)
  # No text in the bars: the picture outside the scene's box has no lit pixel.
  local lit=0 geo
  for geo in "${sx}x${wh}+0+0" "$((ww - sx - sw))x${wh}+$((sx + sw))+0" "${ww}x${sy}+0+0" "${ww}x$((wh - sy - sh))+0+$((sy + sh))"; do
    case "$geo" in 0x*|*x0+*) continue ;; esac
    [ "$(lit_box "$work/menu.ppm" "$geo" | cut -d' ' -f1)" -gt 0 ] && lit=1
  done
  check "$name: no text of the menu in the bars" $([ "$lit" -eq 0 ]; echo $?)
  [ "$lit" -eq 0 ] || keep_frame "$work/menu.ppm"
  # Each visible row: its text's lit pixels centred in its height (within a sixth of it).
  local rows=$(( rhh / n )) bad=""
  for i in $(seq 0 $((rows - 1))); do
    top="$(awk -v y="$ry" -v n="$n" -v i="$i" -v fh="$fh" -v wh="$wh" 'BEGIN { printf "%d", (y + i * n) * wh / fh }')"
    bot="$(awk -v y="$ry" -v n="$n" -v i="$i" -v fh="$fh" -v wh="$wh" 'BEGIN { printf "%d", (y + (i + 1) * n) * wh / fh }')"
    read -r tw th tx ty <<<"$(lit_box "$work/menu.ppm" "$((x1 - x0 - 2))x$((bot - top - 2))+$((x0 + 1))+$((top + 1))")"
    off="$(awk -v t="$ty" -v h="$th" -v r="$((bot - top - 2))" 'BEGIN { d = (t + h / 2) - r / 2; printf "%d", d < 0 ? -d : d }')"
    [ "$tw" -gt 0 ] && [ "$off" -le $(( (bot - top) / 6 )) ] || bad="$bad row $i: text ${th} px high at ${ty} in ${bot}-${top};"
  done
  check "$name: each row's text is centred in its row${bad:+ (}${bad}${bad:+)}" $([ -z "$bad" ]; echo $?)
  [ -z "$bad" ] || keep_frame "$work/menu.ppm"
  close_and_wait $pid "$wid"
}

check_case "4:3 window" -w=1280 -h=960
check_case "2560x1080 full screen" -f=1

[ $failures -eq 0 ] || { echo "--- log"; tail -n 30 "$log"; }
finish "devmenu layout"
