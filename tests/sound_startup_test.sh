#!/usr/bin/env bash
# The sound device at the program's start. It is opened while the window and
# the GL context are made, and the sound manager logs what the opening found
# in one block, in its order: the device list, the device chosen, the
# library's names and the channels; without a device, the line that sound is
# off, and the game runs on silently. A program that cannot open its display
# ends at once and cleanly, though its sound device was being opened.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"

start_xvfb || exit 1
new_work_dir
mkdir -p "$work/run/home/VBQ/ZUMR"
ln -s "$src/Data" "$work/run/Data"
printf -- '-f=0\r\n' >"$work/run/home/VBQ/ZUMR/ZUMR.cmd.txt"
log="$work/run/home/VBQ/ZUMR/ZUMR.log.txt"

# The log lines from "OpenAL devices:" to the line after "Selected ...", and
# the channel count or the "sound is off" line after the library's names.
sound_block() {
  awk '/^OpenAL devices:$/ { on = 1 } on { print } on && (/ channels$/ || /sound is off$/) { exit }' "$log"
}

run() { # driver: starts the program with that OpenAL driver and waits for the menu's first frame
  rm -f "$log"
  (cd "$work/run" && ALSOFT_DRIVERS="$1" XDG_DATA_HOME="$work/run/home" exec "$zumr" \
    >"$work/out.txt" 2>"$work/err.txt") &
  pid=$!
  wid="$(find_window)"
  check "$1: the window appears" $([ -n "$wid" ]; echo $?)
  log_wait "^Frame presented: first menu frame"
  check "$1: the menu's first frame is presented" $?
}

# The null output: one device, chosen, 16 channels; the block comes after the
# file layer's lines and before the renderer's.
run null
sound_block >"$work/block.txt"
printf '%s\n' 'OpenAL devices:' '	OpenAL Soft' 'Selected OpenAL Soft' 'AL_VENDOR: *' 'AL_RENDERER: *' \
  'AL_VERSION: *' '16 channels' >"$work/want.txt"
ok=0
[ "$(wc -l <"$work/block.txt")" -eq 7 ] || ok=1
while IFS= read -r want <&3 && IFS= read -r got <&4; do
  # shellcheck disable=SC2053
  [[ "$got" == $want ]] || ok=1
done 3<"$work/want.txt" 4<"$work/block.txt"
check "null: the sound lines in their order ($(tr '\n' '|' <"$work/block.txt"))" $ok
first() { grep -n -m 1 -- "$1" "$log" | cut -d: -f1; }
check "null: after the file layer and before the renderer" \
  $([ "$(first '^CXFile::CXFile')" -lt "$(first '^OpenAL devices:$')" ] &&
    [ "$(first '^16 channels$')" -lt "$(first '^GL_RENDERER: ')" ]; echo $?)
check "null: one opening" $([ "$(grep -c '^OpenAL devices:$' "$log")" -eq 1 ]; echo $?)
close_and_wait $pid "$wid"
check "null: exit code 0 after close (got $code)" $([ $code -eq 0 ]; echo $?)

# No device: the list is empty, the default is chosen, sound is off, and the
# game still reaches its menu.
run no-such-driver
sound_block >"$work/block.txt"
check "no device: sound is off ($(tr '\n' '|' <"$work/block.txt"))" \
  $([ "$(sed -n 1p "$work/block.txt")" = 'OpenAL devices:' ] &&
    grep -q '^Selected ' "$work/block.txt" &&
    [ "$(tail -n 1 "$work/block.txt")" = 'OpenAL: NOT able to open a sound device, sound is off' ] &&
    ! grep -q '^AL_VENDOR' "$log"; echo $?)
close_and_wait $pid "$wid"
check "no device: exit code 0 after close (got $code)" $([ $code -eq 0 ]; echo $?)

# No display: the program ends by itself with its message and code 1, before
# any log exists; the sanitizers, when built in, report nothing.
rm -f "$log"
(cd "$work/run" && ALSOFT_DRIVERS=null XDG_DATA_HOME="$work/run/home" DISPLAY=:nosuchdisplay timeout 120 "$zumr" \
  >"$work/out.txt" 2>"$work/err.txt")
code=$?
check "no display: exit code 1 (got $code)" $([ $code -eq 1 ]; echo $?)
check "no display: the message names the display" $(grep -q 'cannot open the display' "$work/err.txt"; echo $?)
check "no display: nothing else on the error output ($(grep -v 'cannot open the display' "$work/err.txt" | head -n 3))" \
  $([ -z "$(grep -v 'cannot open the display' "$work/err.txt")" ]; echo $?)
check "no display: no log" $([ ! -e "$log" ]; echo $?)

finish "sound start-up"
