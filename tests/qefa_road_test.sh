#!/usr/bin/env bash
# The road of product QEFA in the real program: a player who has seen the
# tutorial (a plain profile, DIP switch 0x20000000) plays the one configured
# level, wins it with "Cheat: Win" (DIP switch 0x80000000), and the outro
# scrolls the credits; a tap ends it only after 5 s, and then the product's
# shop page opens (the manifest's ShopPage, handed to xdg-open as one
# argument) before the menu comes back.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"

start_xvfb || exit 1
new_work_dir
export ALSOFT_DRIVERS=null
game="$work/game"
product_install QEFA "$game" || exit 1
# xdg-open records what it is asked to open.
mkdir -p "$work/path"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/opened.txt"\n' "$work" >"$work/path/xdg-open"
chmod +x "$work/path/xdg-open"
export PATH="$work/path:$PATH"
mkdir -p "$work/home/share/VBQ/QEFA"
printf '[Config]\r\nOSEnv.dwSlot=0\r\n[0]\r\nTutorial=1\r\nTutorialExt=1\r\n' >"$work/home/share/VBQ/QEFA/QEFA.sav"

product_start "$game" QEFA -dipsw=A0000000
check "the window appears" $([ -n "$wid" ]; echo $?)
[ -n "$wid" ] || { cat "$work/out.txt"; finish "QEFA road"; exit; }
xdotool windowfocus --sync "$wid" 2>/dev/null
log_wait "Game state 4 -> 5" 20
sleep 1
tap 640 240
log_wait "Game state 5 -> 13"
sleep 1.5
tap 390 450
log_wait "Game state 14 -> 17" 15
check "the menu and the map lead to the level" $?
for _ in $(seq 100); do tap 640 300 0.6; grep -q "Scenes: 01 line 3" "$log" && break; done
sleep 1
xdotool key --window "$wid" Tab
log_wait "Cheat rows: view" 5
sleep 0.4
tap 480 383 0.5
log_wait "Developer menu: Cheat: Win" 5
for _ in $(seq 100); do tap 640 300 0.6; grep -q "Game state 17 -> 18" "$log" && break; done
log_wait "QEFA_Level .*Result: Won" 10
check "Cheat: Win wins the level" $?
check "no tutorial for a player who has seen it" $(! grep -q "Tutorial: page" "$log"; echo $?)
sleep 1.2
tap 640 300
log_wait "Game state 18 -> 31" 10
check "the only level leads to the outro" $?
outro=$SECONDS
check "the shop page is not open while the outro runs" $([ ! -s "$work/opened.txt" ]; echo $?)
tap 640 300 0.5
# Only a tap well inside the first 5 s is known to be early on a busy machine.
if [ $((SECONDS - outro)) -le 3 ]; then
  check "a tap in the first 5 s does nothing" $(! grep -q "Game state 31 -> 5" "$log"; echo $?)
fi
# The first lines scroll into the band where they are drawn.
frame_with "$work/outro.png" white 8 0.002
check_share "the credits scroll over the outro picture: white text" "$work/outro.png" white 8 0.002
while [ $((SECONDS - outro)) -lt 7 ]; do sleep 0.2; done
for _ in $(seq 10); do grep -q "Game state 31 -> 5" "$log" && break; tap 640 300 0.5; done
log_wait "Game state 31 -> 5" 10
check "the outro ends in the menu" $?
check "the shop page was opened ($(cat "$work/opened.txt" 2>/dev/null))" \
  $([ "$(cat "$work/opened.txt" 2>/dev/null)" = "https://shop.invalid/qefa" ]; echo $?)
close_and_wait "$pid" "$wid"
check "closing the window ends the program with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)

[ "$failures" -eq 0 ] || { echo "--- last log"; tail -n 40 "$log"; cp "$work"/*.png "$bin/" 2>/dev/null; }
finish "QEFA road"
