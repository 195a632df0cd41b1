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
# arguments and folder and keep running a moment. Decoys with the same names
# sit in the current folder.
for code in KOPA TUVE BAXE; do
  for where in bin decoy; do
    mkdir -p "$game/$where/$code" "$game/$code"
    printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" >"%s/%s.%s.args"\npwd >>"%s/%s.%s.args"\nsleep 2\nexit 3\n' \
      "$work" "$code" "$where" "$work" "$code" "$where" >"$game/$where/$code/$code"
    chmod +x "$game/$where/$code/$code"
  done
  cp "$game/decoy/$code/$code" "$game/$code/$code"
done

product_start "$game" Lobbin
check "the window appears" $([ -n "$wid" ]; echo $?)
[ -n "$wid" ] || { cat "$work/out.txt"; finish "launcher road"; exit; }
log_wait "Game state 4 -> 5" 20
check "the launcher reaches its menu" $?
sleep 1.2
map_state() { xwininfo -id "$wid" 2>/dev/null | awk '/Map State:/ {print $3}'; }
y=190
for code in KOPA TUVE BAXE; do
  tap 640 "$y" 0.6
  state_during="$(map_state)"
  log_wait "RunProcess: .*/bin/$code/$code ended with exit code 3" 10
  check "$code: the launcher starts it and waits for its end" $?
  sleep 0.5
  check "$code: the window is unmapped while it runs ($state_during) and mapped after ($(map_state))" \
    $([ "$state_during" = IsUnMapped ] && [ "$(map_state)" = IsViewable ]; echo $?)
  check "$code: the program beside the executable ran, not the one in the current folder" \
    $([ -f "$work/$code.bin.args" ] && [ ! -f "$work/$code.decoy.args" ]; echo $?)
  check "$code: no arguments, its own folder as working folder" \
    $([ "$(sed -n 1p "$work/$code.bin.args")" = "$game/bin/$code/$code" ] && \
      [ "$(sed -n 2p "$work/$code.bin.args")" = "$game/bin/$code" ] && \
      [ "$(wc -l <"$work/$code.bin.args")" -eq 2 ]; echo $?)
  y=$((y + 110))
done
frame_with "$work/menu.png" '#3a6ea5' 4 0.08
check_share "the menu is drawn again after the children" "$work/menu.png" '#3a6ea5' 4 0.08
tap 640 520
close_and_wait "$pid"
check "quit ends the launcher with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)

# The code alone as the product field.
sed -i 's/^AppId VBQ Lobbin /AppId VBQ LOBB /' "$game/ZUMR.mta.txt"
product_start "$game" LOBB
log_wait "Game state 4 -> 5" 20
sleep 1.2
tap 640 190 0.6
log_wait "RunProcess: .*/bin/KOPA/KOPA ended with exit code 3" 10
check "LOBB: the launcher menu starts KOPA as well" $?
close_and_wait "$pid" "$wid"
check "LOBB: closing the window ends it with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)

[ "$failures" -eq 0 ] || { echo "--- last log"; tail -n 30 "$log"; }
finish "launcher road"
