#!/usr/bin/env bash
# The message box on a server whose "fixed" font is twice as wide as usual
# (12 pixels a character, a scaled mono font under that name): a log's end,
# kept as "Show Log" asks, is broken into rows by that font. The box stays
# as narrow as its text width allows (rows measured with a narrower font
# would run wider) and takes its 40 rows: each 80-character line takes two
# rows, so the last 19 lines, the end of the one before and the mark of the
# lines left out fill it.
set -u
zumr="$1"; src="$2"; bin="$3"
tools="$bin/tests/tools"
. "$src/tests/scriptlib.sh"

type1=/usr/share/fonts/X11/Type1
grep -q 'nimbus mono l-regular-r-normal--0-0-0-0-p-0-iso8859-1$' "$type1/fonts.dir" 2>/dev/null ||
  { echo "the scalable mono font is missing (fonts-urw-base35 in tools/packages.txt)"; exit 1; }
new_work_dir
fonts="$work/fonts"
mkdir -p "$fonts"
printf '0\n' >"$fonts/fonts.dir"
printf 'fixed "-urw-nimbus mono l-regular-r-normal--20-0-0-0-p-0-iso8859-1"\n' >"$fonts/fonts.alias"

# A private server with that font path (as start_xvfb starts one).
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset -fp "$fonts,$type1,built-ins" \
  3>"$work/displayfd" >"$work/xvfb.txt" 2>&1 &
xvfb=$!
at_exit "kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null"
read -r -t "$wait_floor" num <"$work/displayfd" || { echo "Xvfb did not start"; cat "$work/xvfb.txt"; exit 1; }
export DISPLAY=":$num"
unset ZUMR_MSGBOX_ANSWER

# 60 lines of 80 characters, numbered, as a log.
text="$(for i in $(seq 60); do printf '%-80s\n' "$i:" | tr ' ' x; done)"
"$tools/zumr_msgbox" 0 0 "$text" end >"$work/box.out" 2>&1 &
box_pid=$!
bid="$(find_box)"
[ -n "$bid" ] || cat "$work/box.out"
require "the box appears" $([ -n "$bid" ]; echo $?)
read -r w h <<<"$(win_size "$bid")"
# Margins of 16, the icon of 32 and the text width of 520 at most.
check "the rows are as wide as the text width at most (box ${w}x$h)" $([ "$w" -le 600 ]; echo $?)
# 40 rows of the font's ascent, descent and 2 (17 + 5 + 2), margins above
# and below, the buttons' 26 and the margin under them.
check "the box takes its 40 rows of that font (height $h)" $([ "$h" -eq $((40 * 24 + 32 + 26 + 16)) ]; echo $?)

wait_until focus_is "$bid"
xdotool key --window "$bid" Return 2>/dev/null
done_box() { ! kill -0 "$box_pid" 2>/dev/null; }
wait_until done_box
check "Return answers the box" $?
kill "$box_pid" 2>/dev/null
wait "$box_pid" 2>/dev/null
check "result 0 (OK)" $(grep -q '^result=0$' "$work/box.out"; echo $?)
finish "msgbox wide font"
