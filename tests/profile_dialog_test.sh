#!/usr/bin/env bash
# The profile dialog in the real program under Xvfb, opened by the picture
# menu's welcome button of a product without a GUI main menu (a temporary
# install folder whose manifest names it): New and a typed name with umlauts
# (and a '|' that is dropped) make a player whose name is in the deciphered
# profile and on the welcome label; each player keeps their own sound and
# music volumes (switching gives the chosen one's back, on the toggles too);
# a name of only spaces makes no player; Esc cancels an entry; deleting asks
# and, answered with Yes, frees the slot; with no player left the dialog
# cannot be closed; a name of 100 two-byte characters is cut to 30 bytes,
# whole characters, and that player, made in a deleted player's slot, starts
# with the default volumes.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/menukit.sh"
kit="$src/tests/roadkit.py"

start_xvfb || exit 1
# A German keyboard: the umlauts are keys of their own for xdotool.
setxkbmap de 2>/dev/null
new_work_dir
install="$work/install"
product_install PRFL "$install" "Profile Dialog" || exit 1

# Dialog places: slot s's row is 190 + 130 s; its select and delete buttons.
select_btn() { echo "770 $((190 + 130 * $1))"; }
delete_btn() { echo "930 $((190 + 130 * $1))"; }
CLOSE="630 580"

open_dialog() { # taps the welcome button and waits for the dialog, whose buttons take taps from its
  # first frame on (while they still pop in)
  tap_then 'Profile: dialog open' $WELCOME
}

# The player's locale: typed characters arrive as UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
product_start "$install" PRFL
xdotool windowfocus --sync "$wid" 2>/dev/null
require "the window of the product appears" $([ -n "$wid" ]; echo $?)
log_wait "Menu: Data/MenuMain/0720/Level.ini" 30
require "the picture main menu is shown" $?

# A new player in slot 1.
open_dialog
check "the welcome button opens the dialog with one player" $(grep -q 'Profile: dialog open, 1 players' "$log"; echo $?)
tap_at $(select_btn 1)
log_wait "Profile: name entry in slot 1" 5
check "New starts a name entry" $?
# The keys are taken in their order: Return after the name.
xdotool type --window "$wid" --delay 40 'Jörg Äßmüller|'
xdotool key --window "$wid" Return
log_wait "Profile: new player in slot 1: " 10
line="$(grep -m1 'Profile: new player in slot 1: ' "$log")"
check "Return makes the player, the '|' dropped ($line)" $(echo "$line" | grep -q 'slot 1: Jörg Äßmüller$'; echo $?)
log_wait "Menu: label Welcome, Jörg Äßmüller!" 10
check "the dialog closes and the label greets the new player" $?
"$kit" profile "$profile" "$pass" >"$work/profile.txt" 2>&1
check "the deciphered profile holds the name" $(grep -qx 'Config/OSEnv.Slots\[1\].szName=Jörg Äßmüller' "$work/profile.txt"; echo $?)
check "the profile's current slot is 1" $(grep -qx 'Config/OSEnv.dwSlot=1' "$work/profile.txt"; echo $?)
check "the new slot's progress is written" \
  $(grep -qx '1/OSEnv.dwHints=5' "$work/profile.txt" && grep -qx '1/Tutorial=0' "$work/profile.txt"; echo $?)

# The new player turns the sound and the music off, then the first player
# is chosen again: his volumes come back, and the new one's are kept.
GREEN="44 160 44"; GREY="127 127 127"
tap_at $SOUND
log_wait ">>> PRFL_MainMenu_Sound 0" 10
tap_at $MUSIC
log_wait ">>> PRFL_MainMenu_Music 0" 10
check "the new player turns the sound and the music off" $?
pixel_near $SOUND_PX "$GREY"
check "the sound toggle shows off ($px)" $?
open_dialog
tap_at $(select_btn 0)
log_wait "Profile: slot 0 is the current player (Player)" 10
check "choosing the first player gives back his volumes ($(grep -m1 'is the current player (Player)' "$log"))" \
  $(grep -q 'Profile: slot 0 is the current player (Player), sound 1.00, music 1.00$' "$log"; echo $?)
log_wait "Menu: label Welcome, Player!" 10
check "the dialog closes and the label greets the first player" $?
pixel_near $SOUND_PX "$GREEN"
check "the sound toggle shows on again ($px)" $?
pixel_near $MUSIC_PX "$GREEN"
check "the music toggle shows on again ($px)" $?
"$kit" profile "$profile" "$pass" >"$work/profile.txt" 2>&1
check "the profile keeps the new player's volumes in her slot" \
  $(grep -qx '1/SoundVolume=0.000000' "$work/profile.txt" && grep -qx '1/MusicVolume=0.000000' "$work/profile.txt"; echo $?)
check "the profile's current slot is 0" $(grep -qx 'Config/OSEnv.dwSlot=0' "$work/profile.txt"; echo $?)

# A name of only spaces makes no player: the slot stays empty, the dialog
# open.
open_dialog
saved="$(log_count 'Profile: saved')"
tap_at $(select_btn 2)
log_wait "Profile: name entry in slot 2" 5
xdotool type --window "$wid" --delay 40 '    '
xdotool key --window "$wid" Return
log_wait "Profile: empty name, no player made" 10
check "a name of spaces makes no player" \
  $([ $? -eq 0 ] && ! grep -q 'Profile: new player in slot 2' "$log"; echo $?)

# Esc cancels an entry; the slot stays empty.
tap_at $(select_btn 2)
log_wait "Profile: name entry in slot 2" 5 2
xdotool type --window "$wid" --delay 40 'abc'
xdotool key --window "$wid" Escape
log_wait "Profile: name entry cancelled" 5
check "Esc cancels the entry" $?
fading="$(log_count 'Profile: dialog fading out')"

# Answers the question the delete button asks with Return (Yes) once the box
# takes answers.
delete_slot() { # slot
  local n=$(( $(log_count 'ShowMessageBox: shown') + 1 ))
  tap_at $(delete_btn "$1")
  log_wait 'ShowMessageBox: shown' 60 "$n"
  xdotool key --window "$wid" Return
}

# Delete the current player (Yes): the first named slot becomes current,
# with its own volumes.
delete_slot 0
# The dialog asked, so it took the tap after the cancelled entry: had the
# Esc reached it too, it would have begun to fade out a frame after the
# cancel, before that tap.
check "the dialog stays open after the cancelled entry" \
  $([ "$(log_count 'Profile: dialog fading out')" -eq "$fading" ] && [ "$(log_count 'Profile: saved')" -eq "$saved" ]; echo $?)
log_wait "Profile: slot 0 deleted" 5
check "delete asks and Yes frees slot 0" $?
check "the first named slot becomes the current player, with her volumes" \
  $(grep -q 'Profile: slot 1 is the current player (Jörg Äßmüller), sound 0.00, music 0.00$' "$log"; echo $?)
# Delete the last player too: the dialog cannot be closed any more (its
# close button is disabled, the back key refused).
delete_slot 1
log_wait "Profile: slot 1 deleted" 5
check "Yes frees slot 1" $?
fading="$(log_count 'Profile: dialog fading out')"
tap_at $CLOSE
xdotool key --window "$wid" Escape
log_wait "Profile: no player yet, the dialog stays open" 5
check "the close button is disabled and Esc refused without a player" $?

# A 100-character name of two-byte characters, in the slot of the deleted
# player who had turned everything off: cut at 31 bytes, that is after 15
# whole characters.
tap_at $(select_btn 1)
log_wait "Profile: name entry in slot 1" 5 2
# The dialog took that tap: it is still open, and it has not begun to fade.
check "the dialog is still open" \
  $([ $? -eq 0 ] && [ "$(log_count 'Profile: dialog fading out')" -eq "$fading" ] && [ "$(log_count 'Profile: saved')" -eq "$saved" ]; echo $?)
xdotool type --window "$wid" --delay 25 "$(printf 'äö%.0s' $(seq 50))"
xdotool key --window "$wid" Return
cut="äöäöäöäöäöäöäöä"
log_wait "Profile: new player in slot 1: " 30 2
line="$(grep 'Profile: new player in slot 1: ' "$log" | tail -n 1)"
check "the long name is cut to 15 characters ($line)" $(echo "$line" | grep -q "slot 1: $cut\$"; echo $?)
log_wait "Menu: label Welcome, $cut!" 10
check "the dialog closes with the new player" $?
pixel_near $SOUND_PX "$GREEN"
check "the new player starts with the sound on ($px)" $?
pixel_near $MUSIC_PX "$GREEN"
check "the new player starts with the music on ($px)" $?
close_and_wait "$pid" "$wid"
check "the program ends with 0 ($code)" $([ "$code" -eq 0 ]; echo $?)
"$kit" profile "$profile" "$pass" >"$work/profile.txt" 2>&1
name="$(sed -n 's/^Config\/OSEnv.Slots\[1\].szName=//p' "$work/profile.txt")"
check "the stored name is 30 bytes of whole characters (${#name} characters)" \
  $([ "$name" = "$cut" ] && [ "$(printf '%s' "$name" | wc -c)" -eq 30 ]; echo $?)
check "the deleted and unused names are empty in the profile" \
  $(grep -qx 'Config/OSEnv.Slots\[0\].szName=' "$work/profile.txt" && grep -qx 'Config/OSEnv.Slots\[2\].szName=' "$work/profile.txt"; echo $?)
check "slot 1 is current" $(grep -qx 'Config/OSEnv.dwSlot=1' "$work/profile.txt"; echo $?)
check "the new player in the deleted player's slot has the default volumes" \
  $(grep -qx '1/SoundVolume=1.000000' "$work/profile.txt" && grep -qx '1/MusicVolume=1.000000' "$work/profile.txt"; echo $?)
check "no name of spaces is stored" $(! grep -qE 'szName= +$' "$work/profile.txt"; echo $?)
check "no sanitizer report" $(! grep -q 'AddressSanitizer\|runtime error\|LeakSanitizer' "$work/out.txt"; echo $?)
[ "$failures" -eq 0 ] || { echo "--- log"; tail -n 40 "$log"; cat "$work/out.txt" | tail -20; }
finish "profile dialog"
