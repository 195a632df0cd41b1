#!/usr/bin/env bash
# The launcher product Lobbin in the real program: its manifest's product
# field "Lobbin" (cut to the code "Lobb") reaches the launcher menu; each of
# its three buttons starts a sibling program from the folder beside the
# executable (never from the current folder), with no arguments, in the
# program's own folder; the window is unmapped while the child runs and
# mapped again after; the quit button ends the launcher. A manifest whose
# product field is the code "LOBB" reaches the same menu.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"

start_xvfb || exit 1
new_work_dir
export ALSOFT_DRIVERS=null
game="$work/game"
product_install Lobbin "$game" || exit 1
# The program lives in bin/; the sibling programs beside it record their
# arguments and folder and keep running until the test has seen the window
# unmapped (the file $work/<code>.go; at most 120 s). Decoys with the same
# names sit in the current folder.
for code in KOPA TUVE BAXE; do
  for where in bin decoy; do
    mkdir -p "$game/$where/$code" "$game/$code"
    printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" >"%s/%s.%s.args"\npwd >>"%s/%s.%s.args"\ni=0\nwhile [ ! -e "%s/%s.go" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done\nexit 3\n' \
      "$work" "$code" "$where" "$work" "$code" "$where" "$work" "$code" >"$game/$where/$code/$code"
    chmod +x "$game/$where/$code/$code"
  done
  cp "$game/decoy/$code/$code" "$game/$code/$code"
done

product_start "$game" Lobbin
require "the window appears" $([ -n "$wid" ]; echo $?)
# A start on a loaded machine (the sanitized build, a software renderer) can
# take longer than a minute.
log_wait "Game state 4 -> 5" 180
require "the launcher reaches its menu" $?
# The menu's buttons are drawn (they pop in after the state change).
frame_with "$work/menu0.ppm" '#3a6ea5' 4 0.08
map_wait() { # state: waits up to 60 s for the window's map state; prints the last one seen
  local state="" t0=$SECONDS
  while [ $((SECONDS - t0)) -lt 60 ]; do
    state="$(map_state)"
    [ "$state" = "$1" ] && break
    sleep 0.1
  done
  echo "$state"
}
launch() { # code y: taps the button at y and waits until the launcher starts the child
  local n
  n="$(grep -c "RunProcess: .*/bin/$1/$1\$" "$log" 2>/dev/null)"
  tap_at 640 "$2"
  log_wait "RunProcess: .*/bin/$1/$1\$" 60 "$((n + 1))"
}
y=190
for code in KOPA TUVE BAXE; do
  launch "$code" "$y"
  check "$code: the button starts it" $?
  # The child keeps running until it is told to end: the window's state is
  # seen while it surely runs.
  state_during="$(map_wait IsUnMapped)"
  touch "$work/$code.go"
  log_wait "RunProcess: .*/bin/$code/$code ended with exit code 3" 60
  check "$code: the launcher starts it and waits for its end" $?
  state_after="$(map_wait IsViewable)"
  check "$code: the window is unmapped while it runs ($state_during) and mapped after ($state_after)" \
    $([ "$state_during" = IsUnMapped ] && [ "$state_after" = IsViewable ]; echo $?)
  check "$code: the program beside the executable ran, not the one in the current folder" \
    $([ -f "$work/$code.bin.args" ] && [ ! -f "$work/$code.decoy.args" ]; echo $?)
  check "$code: no arguments, its own folder as working folder" \
    $([ "$(sed -n 1p "$work/$code.bin.args")" = "$game/bin/$code/$code" ] && \
      [ "$(sed -n 2p "$work/$code.bin.args")" = "$game/bin/$code" ] && \
      [ "$(wc -l <"$work/$code.bin.args")" -eq 2 ]; echo $?)
  y=$((y + 110))
done
frame_with "$work/menu.ppm" '#3a6ea5' 4 0.08
check_share "the menu is drawn again after the children" "$work/menu.ppm" '#3a6ea5' 4 0.08
tap_at 640 520
close_and_wait "$pid"
check "quit ends the launcher with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)

# The code alone as the product field.
sed -i 's/^AppId VBQ Lobbin /AppId VBQ LOBB /' "$game/ZUMR.mta.txt"
product_start "$game" LOBB
log_wait "Game state 4 -> 5" 180
frame_with "$work/menu1.ppm" '#3a6ea5' 4 0.08
launch KOPA 190
log_wait "RunProcess: .*/bin/KOPA/KOPA ended with exit code 3" 60
check "LOBB: the launcher menu starts KOPA as well" $?
close_and_wait "$pid" "$wid"
check "LOBB: closing the window ends it with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)

[ "$failures" -eq 0 ] || { echo "--- last log"; tail -n 30 "$log"; }
finish "launcher road"
