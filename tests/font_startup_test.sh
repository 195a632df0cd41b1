#!/usr/bin/env bash
# The engine font at start-up: without a loadable "Data/Res/Fnt/Mini.ttf"
# (missing, empty, or not a font) the program logs the critical start-up
# error, shows its box and ends without opening a game; with the font it
# starts. The box is answered through the environment (ZUMR_MSGBOX_ANSWER).
set -u
zumr="$1"; src="$2"; bin="$3"
tools="$bin/tests/tools"
. "$src/tests/scriptlib.sh"

start_xvfb || exit 1
new_work_dir
export ZUMR_MSGBOX_ANSWER=1

# A work folder with the project's data but the font as each case wants it.
setup() { # font: missing | empty | noise | real
  rm -rf "$work/run"
  mkdir -p "$work/run/Data/Res" "$work/run/home/VBQ/ZUMR"
  for d in "$src"/Data/*; do
    [ "$(basename "$d")" = Res ] || ln -s "$d" "$work/run/Data/"
  done
  for d in "$src"/Data/Res/*; do
    [ "$(basename "$d")" = Fnt ] || ln -s "$d" "$work/run/Data/Res/"
  done
  mkdir -p "$work/run/Data/Res/Fnt"
  case "$1" in
    empty) : > "$work/run/Data/Res/Fnt/Mini.ttf" ;;
    noise) head -c 20000 /dev/urandom > "$work/run/Data/Res/Fnt/Mini.ttf" ;;
    real) cp "$src/Data/Res/Fnt/Mini.ttf" "$work/run/Data/Res/Fnt/Mini.ttf" ;;
  esac
  printf -- '-f=0\r\n' > "$work/run/home/VBQ/ZUMR/ZUMR.cmd.txt"
}

log="$work/run/home/VBQ/ZUMR/ZUMR.log.txt"

for font in missing empty noise; do
  setup "$font"
  (cd "$work/run" && XDG_DATA_HOME="$work/run/home" timeout 60 "$zumr" >"$work/out.txt" 2>"$work/err.txt")
  code=$?
  check "$font font: the program ends by itself (code $code)" $([ $code -ne 124 ]; echo $?)
  check "$font font: exit code 1 after the box (got $code)" $([ $code -eq 1 ]; echo $?)
  check "$font font: the log names the critical error" \
    $(grep -qx 'Critical error during initialization, quitting...' "$log"; echo $?)
  check "$font font: the FreeType error names the file" \
    $(grep -q '^FT_Error 0x[0-9a-f]*: .*(Data/Res/Fnt/Mini.ttf)!$' "$log"; echo $?)
  check "$font font: the box tells the player" \
    $(grep -q 'Critical error during initialization, application has to quit!' "$work/err.txt"; echo $?)
  check "$font font: the game is never started" $(! grep -q 'Render target dimensions' "$log"; echo $?)
  check "$font font: the log is closed" $(tail -n 1 "$log" | grep -q '^--- Log stopped on .* ---$'; echo $?)
done

# With the font the window appears and the program runs until closed.
setup real
(cd "$work/run" && XDG_DATA_HOME="$work/run/home" exec "$zumr" >"$work/out.txt" 2>"$work/err.txt") &
pid=$!
wid="$(find_window 20)"
require "real font: the window appears" $([ -n "$wid" ]; echo $?)
log_wait "^Frame presented: first menu frame"
check "real font: the menu's first frame is presented" $?
check "real font: still running frames" $(kill -0 $pid 2>/dev/null; echo $?)
close_and_wait $pid "$wid"
check "real font: exit code 0 after close (got $code)" $([ $code -eq 0 ]; echo $?)
check "real font: no critical error" $(! grep -q 'Critical error' "$log"; echo $?)
check "real font: the renderer went on past the fonts" $(grep -q 'Render target dimensions' "$log"; echo $?)

finish "font start-up"
