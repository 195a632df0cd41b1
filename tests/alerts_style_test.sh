#!/usr/bin/env bash
# The message-box style of the product's alerts file in the real program
# (demo code TUVE, picture menus) under Xvfb: the quit button's yes/no box is
# read back from the window, its texts in the alerts file's text colour and
# in the game's dialog font (made large in the product's configuration, so
# that its letters are much taller than those of the engine font); "No"
# closes the box and the menu goes on.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"

start_xvfb || exit 1
new_work_dir
export ALSOFT_DRIVERS=null
game="$work/game"
product_install TUVE "$game" || exit 1
# Magenta text (bytes R, G, B, A: the word 0xAABBGGRR) on a dark panel.
printf '[Alerts]\r\ndwBkgd=0xFF402010\r\ndwText=0xFFFF00FF\r\ndwFlags=0\r\nfWidth=0.5\r\n' \
  >"$game/Data/Res/Cfg/Alerts.cfg.txt"
# The dialog font at 1/16 of the screen height: 45 pixels at 720.
sed -i 's|^Fonts.Dialog=.*|Fonts.Dialog=0.062500,0,0.000000,0,Data/Res/Fnt/Hud\r|' "$game/Data/Res/Cfg/TUVE.cfg.txt"
grep -q '^Fonts.Dialog=0.0625' "$game/Data/Res/Cfg/TUVE.cfg.txt"
check "the product's dialog font is set" $?

product_start "$game" TUVE
require "the window appears" $([ -n "$wid" ]; echo $?)
xdotool windowfocus --sync "$wid" 2>/dev/null

log_wait "Game state 4 -> 5" 30
require "the picture menu is reached" $?
frame_with "$work/menu.ppm" '#a5563a' 4 0.2 '320x80+480+420'
check "the quit button is drawn" $?

# The quit button asks through the in-game message box; the box's panel
# spans 0.3 to 0.7 of the width and 0.35 to 0.65 of the height.
tap 640 460
log_wait "Menu: button quit" 20
require "the quit button was taken" $?
log_wait "ShowMessageBox: shown, takes answers"
require "the box has faded in and takes answers" $?
frame_with "$work/box.ppm" '#ff00ff' 12 0.01 '512x150+384+252'
check "the box's texts are drawn in the alerts file's colour" $?
check_share "  and they are magenta, not black" "$work/box.ppm" '#ff00ff' 12 0.01 '512x150+384+252'

# The tallest line of magenta ink in the title and question area: a line
# of the 45-pixel dialog font stands well over 35 rows, one of the engine's
# own font (27 pixels here) well under.
tallest="$(convert "$work/box.ppm" -crop 512x150+384+252 +repage -alpha off -depth 8 txt:- 2>/dev/null |
  awk -F'[,:() ]+' 'NR > 1 && $3 > 180 && $4 < 100 && $5 > 180 { r[$2] = 1 }
    END { for (y = 0; y < 150; y++) { run = (y in r) ? run + 1 : 0; if (run > best) best = run } print best + 0 }')"
check "the texts are in the large dialog font (a line of $tallest rows of ink, more than 35)" \
  $([ "${tallest:-0}" -gt 35 ]; echo $?)
# The panel in the alerts file's colour (R 0x10, G 0x20, B 0x40).
check_share "the panel is drawn in the alerts file's colour" "$work/box.ppm" '#102040' 6 0.5 '480x36+400+366'

# "No" (right of the two buttons, at 0.6 of the width) answers; the program
# goes on.
tap 768 434
log_wait "\"Do you really want to quit?\" answered 0" 20
check "No answers the box with 0" $?
# Frames go on: the menu is drawn again, its quit button clear of the box.
frame_with "$work/after.ppm" '#a5563a' 4 0.2 '320x80+480+420'
check "the menu is drawn again" $?
check "the program runs on" $(kill -0 "$pid" 2>/dev/null; echo $?)
grep -q 'Menu: button quit' "$log" && ! grep -q 'answered 1' "$log"
check "nothing answered yes" $?

close_and_wait "$pid" "$wid"
check "the program ends with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
finish "alerts style"
