#!/usr/bin/env bash
# The main menu's welcome label in the real program under Xvfb (product TUVE,
# a picture main menu): a player typed in the profile dialog with a name of
# the longest length it takes (more keys are typed than it keeps) is greeted
# in English and, after a start in German, in German, in a 1280 x 720 window
# and full screen on a screen wider than 16:9. In every case the label's lit
# (white) pixels lie within its dark panel (on every side: a label spilling
# below the panel is measured too), the long greeting is drawn in smaller
# letters than the short one of the player in slot 0 (it is made smaller
# before anything is cut from it), and the "Tap above ..." line stands below
# the panel, not over its lower edge.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/menukit.sh"

start_xvfb 2560x1080 || exit 1
new_work_dir
game="$work/game"
product_install TUVE "$game" || exit 1
tutorial_seen TUVE
cfg="$work/home/share/VBQ/TUVE/TUVE.cfg.txt"

# The welcome panel of the demo data's MenuMain (tools/make_demo_data.py) in
# the 1280 x 720 menu scene: left, top, right, bottom.
PANEL="320 28 960 124"
# Slot 0's and slot 1's select buttons in the profile dialog (1280 x 720 window).
SELECT0="770 190"; SELECT1="770 320"
LONG="$(printf 'W%.0s' $(seq 31))"

in_window() { # x y...: points of the 1280 x 720 menu scene in window pixels. The scene is 16:9,
  # as high as the window where the window is wider, centred
  local w h
  read -r w h <<<"$(win_size)"
  awk -v w="$w" -v h="$h" -v p="$*" 'BEGIN {
    n = split(p, r, " "); s = h / 720; ox = (w - 1280 * s) / 2
    if (w * 9 < h * 16) { s = w / 1280; ox = 0 }
    for (i = 1; i < n; i += 2) printf "%d %d ", ox + r[i] * s, r[i + 1] * s
    print "" }'
}

panel_in_window() { # sets pl pt pr pb: the panel in window pixels, and win_w the window's width
  read -r pl pt pr pb <<<"$(in_window $PANEL)"
  read -r win_w _ <<<"$(win_size)"
}

lit_rows() { # picture geometry: "first last", the crop's rows of the first run of rows that hold
  # near-white pixels (counted from the crop's top), "-1 -1" without any
  local h="${2#*x}"
  convert "$1" -crop "$2" +repage -fuzz 12% -fill black +opaque white -colorspace gray \
    -scale "1x${h%%+*}!" -depth 16 txt:- 2>/dev/null |
    awk -F'[,:() ]+' 'NR > 1 { lit = $3 + 0 > 0 } lit && first < 0 { first = $2 } !lit && first >= 0 { exit }
                      lit { last = $2 } BEGIN { first = -1; last = -1 } END { print first, last }'
}

label_box() { # picture: sets bw bh bx by, the box of the label's lit pixels: the first run of lit
  # rows from the window's top, down to as far below the panel as the panel is high (the hint
  # line below it starts after rows without any)
  local first last
  read -r first last <<<"$(lit_rows "$1" "${win_w}x$((2 * pb - pt))+0+0")"
  bw=0 bh=0 bx=0 by=0
  [ "$last" -ge 0 ] && read -r bw bh bx by <<<"$(lit_box "$1" "${win_w}x$((last + 1))+0+0")"
}

short_label() { # case: the greeting of the player in slot 0 (a short name) shown, its letters'
  # height in short_h
  local f="$work/short-$1.ppm"
  panel_in_window
  frame_steady "$f" "${win_w}x$((pb + 60))+0+0"
  check "$1: the menu holds still with the short greeting" $?
  label_box "$f"
  short_h="$bh"
  check "$1: the short greeting is drawn in the panel (${bw}x${bh}+${bx}+${by})" \
    $([ "$bw" -gt 0 ] && [ "$by" -ge "$pt" ] && [ $((by + bh)) -le "$pb" ]; echo $?)
}

check_label() { # case: the menu's picture, and the label and the hint line measured against the panel
  local f="$work/menu-$1.ppm" bw bh bx by hw hh hx hy edge
  panel_in_window
  # The band above the buttons, the whole width: held still (the dialog faded out).
  frame_steady "$f" "${win_w}x$((pb + 60))+0+0"
  check "$1: the menu holds still after the dialog" $?
  label_box "$f"
  local inside
  inside=$([ "$bw" -gt 0 ] && [ "$bx" -ge "$pl" ] && [ $((bx + bw)) -le "$pr" ] && [ "$by" -ge "$pt" ] &&
    [ $((by + bh)) -le "$pb" ]; echo $?)
  check "$1: the label's lit pixels (${bw}x${bh}+${bx}+${by}) lie within the panel ($pl..$pr x $pt..$pb)" "$inside"
  # Both greetings begin alike ("Welcome, " and its capital), so the height of their lit pixels
  # follows the size of their letters (a "y" in the short name reaches a little lower: a long
  # greeting only cut, at the short one's size, is 93 % of its height): the long one at most 85 %.
  local smaller most=85
  smaller=$([ "$bh" -gt 0 ] && [ $((bh * 100)) -le $((short_h * most)) ]; echo $?)
  check "$1: the long greeting's letters are made smaller than the short one's: at most ${most} % of its ${short_h} pixels, $((short_h * most / 100)) (found ${bh} pixels high)" \
    "$smaller"
  [ "$inside" -eq 0 ] && [ "$smaller" -eq 0 ] || keep_frame "$f"
  # The hint's lit pixels start below the panel; none in the panel's lowest rows.
  edge=$(( (pb - pt) / 24 + 1 ))
  read -r hw hh hx hy <<<"$(lit_box "$f" "$((pr - pl))x$((edge + 60))+${pl}+$((pb - edge))")"
  check "$1: the hint line is drawn just below the panel (${hw}x${hh}+${hx}+${hy})" \
    $([ "$hw" -gt 0 ] && [ "$hy" -ge "$edge" ]; echo $?)
  [ "$hw" -gt 0 ] && [ "$hy" -ge "$edge" ] || keep_frame "$f"
}

start_case() { # case [options]: the program started (its window found) with the picture menu up
  local name="$1"
  shift
  product_start "$game" TUVE "$@"
  require "$name: the window appears" $([ -n "$wid" ]; echo $?)
  xdotool windowfocus --sync "$wid" 2>/dev/null
  log_wait "Menu: Data/MenuMain/0720/Level.ini" 120
  require "$name: the picture main menu is shown" $?
}

greeted() { # case greeting: slot 0 chosen in the dialog and its greeting measured (short_label),
  # then slot 1 (the player named so before); the label logged
  local greets line
  tap_then 'Profile: dialog open' $(in_window $WELCOME)
  tap_then "Menu: label $2, " $(in_window $SELECT0)
  greets=$?
  line="$(grep 'Menu: label' "$log" | tail -n 1)"
  check "$1: slot 0's player is greeted (${line#*Menu: label })" "$greets"
  short_label "$1"
  tap_then 'Profile: dialog open' $(in_window $WELCOME)
  tap_then "Menu: label $2, $LONG!" $(in_window $SELECT1)
  greets=$?
  line="$(grep 'Menu: label' "$log" | tail -n 1)"
  check "$1: the label greets the player (${line#*Menu: label })" "$greets"
}

# English, 1280 x 720: a new player in slot 1 with the longest name the
# dialog takes; more keys are typed than it keeps.
start_case en
short_label "en 1280x720"
tap_then 'Profile: dialog open' $WELCOME
require "en: the welcome button opens the dialog" $?
tap_then 'Profile: name entry in slot 1' $SELECT1
require "en: New starts a name entry" $?
xdotool type --window "$wid" --delay 30 "${LONG}WWWWWWWWW"
xdotool key --window "$wid" Return
log_wait "Menu: label Welcome, " 30
line="$(grep 'Menu: label' "$log" | tail -n 1)"
check "en: the name is cut to the 31 characters the dialog takes (${line#*Menu: label })" \
  $(echo "$line" | grep -q "Menu: label Welcome, $LONG!\$"; echo $?)
check_label "en 1280x720"
close_and_wait $pid "$wid"

# German, the same player.
printf '[Config]\r\nLangID=de\r\n' >"$cfg"
start_case de
greeted "de 1280x720" Willkommen
check_label "de 1280x720"
close_and_wait $pid "$wid"

# Full screen on the 2560 x 1080 screen (wider than 16:9): the menu scene
# stands in the middle with bars at its sides.
start_case "de full screen" -f=1
wait_until size_is 2560x1080
check "de full screen: the window fills the screen" $?
greeted "de full screen" Willkommen
check_label "de 2560x1080"
close_and_wait $pid "$wid"

printf '[Config]\r\nLangID=en\r\n' >"$cfg"
start_case "en full screen" -f=1
wait_until size_is 2560x1080
greeted "en full screen" Welcome
check_label "en 2560x1080"
close_and_wait $pid "$wid"

[ $failures -eq 0 ] || { echo "--- log"; tail -n 30 "$log"; }
finish "profile welcome"
