#!/usr/bin/env bash
# Player names typed in the profile dialog of the real program under Xvfb, on
# a 960 x 720 screen with a German keyboard: TUVE in a window (asked for as
# 800 x 450), QEFA full screen. The entry keeps at most 31 bytes of UTF-8:
# once a letter does not fit, it is full and takes no later letter, so that
# "Jürgen Müller-Lüdenscheidt Ölß" (35 bytes) keeps its beginning and never
# a name the player did not type; Backspace still works there, a two-byte
# letter going whole, and typing goes on after it. A name of 31 "W" is wider
# than its field: its lit pixels stay inside the field while it is typed and
# in the list of players.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/menukit.sh"
kit="$src/tests/roadkit.py"

start_xvfb 960x720 || exit 1
# A German keyboard: the umlauts and ß are keys of their own for xdotool.
setxkbmap de 2>/dev/null
new_work_dir
# The player's locale: typed characters arrive as UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

MIXED="Jürgen Müller-Lüdenscheidt Ölß"
# What 31 bytes keep of it: "Ö" does not fit whole, so the entry is full
# there ("l" and "ß" after it are refused); the space at the end is trimmed.
ENTRY="Jürgen Müller-Lüdenscheidt "
KEPT="Jürgen Müller-Lüdenscheidt"
LONG="$(printf 'W%.0s' $(seq 31))"
FIELD_RGB="30 42 56" # the enabled name field of the demo data's DlgProfile

# The 1280 x 720 canvas of the menu scene and of the dialog on the window:
# as high as the window,
# centred across it (a 4:3 window shows its middle, where the panel is).
design_at() { # x y...: design points in window pixels
  local w h
  read -r w h <<<"$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')"
  awk -v w="$w" -v h="$h" -v p="$*" 'BEGIN {
    n = split(p, r, " "); s = h / 720; ox = (w - 1280 * s) / 2
    for (i = 1; i < n; i += 2) printf "%d %d ", ox + r[i] * s, r[i + 1] * s
    print "" }'
}
select_btn() { design_at 770 $((190 + 130 * $1)); } # slot s's select button

field_rect() { # slot: sets fl ft fr fb, the slot's name field (design 280, 150 + 130 s, 400 x 80) in
  # window pixels, and sl, the left edge of its select button (design x 700)
  read -r fl ft fr fb sl _ <<<"$(design_at 280 $((150 + 130 * $1)) 680 $((230 + 130 * $1)) 700 0)"
}

close_to() { # "r g b" "r g b": each channel within 7 (a 16-bit screen rounds the field's colour by up
  # to 6; the panel around it is darker by 8 and more)
  read -r a b c <<<"$1"; read -r x y z <<<"$2"
  [ -n "${a:-}" ] && [ $(( (a - x) ** 2 <= 49 && (b - y) ** 2 <= 49 && (c - z) ** 2 <= 49 )) -eq 1 ]
}

# The name of slot s in the deciphered profile.
stored_name() { # slot
  "$kit" profile "$profile" "$pass" | sed -n "s/^Config\/OSEnv.Slots\[$1\].szName=//p"
}

typed_lines() { # the entry's text after each key since the last entry began, a line each
  awk '/Profile: name entry in slot/ { n = 0; delete t } /Profile: name typed so far: / {
    sub(/.*Profile: name typed so far: /, ""); t[n++] = $0 } END { for (i = 0; i < n; i++) print t[i] }' "$log"
}

typed_until() { # count: waits until the entry has taken that many keys
  local keys="$1"
  wait_until eval '[ "$(typed_lines | wc -l)" -ge "$keys" ]'
}

new_entry() { # case slot: New in the slot, once the dialog is open
  tap_then 'Profile: dialog open' $(design_at $WELCOME)
  require "$1: the welcome button opens the dialog" $?
  tap_then "Profile: name entry in slot $2" $(select_btn "$2")
  require "$1: New in slot $2 starts a name entry" $?
}

check_field() { # case slot: the name field's lit pixels (white text) lie within its rectangle
  local f="$work/field-${1// /-}.ppm" bw bh bx by gap c ok=0 inside
  field_rect "$2"
  gap=$(( (fb - ft) / 2 ))
  # The slot's row from the window's left edge up to the select button: a
  # text wider than the field lights pixels beside it. Held still (popped
  # in; the caret's blink changes too few pixels to count).
  frame_steady "$f" "${sl}x$((fb - ft + 2 * gap))+0+$((ft - gap))"
  check "$1: the dialog holds still" $?
  # The field's corners, just inside the rectangle: the rectangle is no
  # larger than the field drawn.
  for c in "$((fl + 2)) $((ft + 2))" "$((fr - 3)) $((ft + 2))" "$((fl + 2)) $((fb - 3))" "$((fr - 3)) $((fb - 3))"; do
    close_to "$(zumr_frame pixel "$f" $c)" "$FIELD_RGB" || ok=1
  done
  check "$1: the field is drawn at $fl,$ft..$fr,$fb" "$ok"
  read -r bw bh bx by <<<"$(lit_box "$f" "${sl}x$((fb - ft + 2 * gap))+0+$((ft - gap))")"
  by=$((by + ft - gap))
  inside=$([ "$bw" -gt 0 ] && [ "$bx" -ge "$fl" ] && [ $((bx + bw)) -le "$fr" ] && [ "$by" -ge "$ft" ] &&
    [ $((by + bh)) -le "$fb" ]; echo $?)
  check "$1: the text's lit pixels (${bw}x${bh}+${bx}+${by}) lie within the field" "$inside"
  # The long name fills the field rather than vanishing.
  check "$1: the text spans most of the field's width (${bw} of $((fr - fl)))" \
    $([ $((4 * bw)) -ge $((3 * (fr - fl))) ]; echo $?)
  [ "$inside" -eq 0 ] && [ "$ok" -eq 0 ] || keep_frame "$f"
}

long_name() { # case: 31 "W" and more typed in slot 2, measured as they are typed and, once the
  # player is made, in the list of players
  new_entry "$1" 2
  xdotool type --window "$wid" --delay 30 "${LONG}WWW"
  typed_until 34
  check "$1: the entry keeps 31 W ($(typed_lines | tail -n 1 | wc -c) bytes with the line end)" \
    $([ "$(typed_lines | tail -n 1)" = "$LONG" ]; echo $?)
  check_field "$1 entry" 2
  xdotool key --window "$wid" Return
  log_wait "Profile: new player in slot 2: $LONG\$" 30
  check "$1: Return makes the player" $?
  log_wait "Menu: label Welcome, $LONG!" 30
  check "$1: the menu greets the player" $?
  tap_then 'Profile: dialog open' $(design_at $WELCOME)
  require "$1: the dialog opens again" $?
  check_field "$1 list" 2
  check "$1: the profile holds the 31 W" $([ "$(stored_name 2)" = "$LONG" ]; echo $?)
}

start_product() { # case code [options]: installed (a player in slot 0), started with its window
  # found and the picture main menu up
  local name="$1" code="$2"
  shift 2
  product_install "$code" "$work/$code" || exit 1
  tutorial_seen "$code"
  product_start "$work/$code" "$code" "$@"
  require "$name: the window appears" $([ -n "$wid" ]; echo $?)
  xdotool windowfocus --sync "$wid" 2>/dev/null
  log_wait "Menu: Data/MenuMain/0720/Level.ini" 120
  require "$name: the picture main menu is shown" $?
}

type_mixed() { # case: the mixed name typed as a player does in a new entry in slot 1; the entry is
  # full at "Ö"
  new_entry "$1" 1
  xdotool type --window "$wid" --delay 40 "$MIXED"
  typed_until 30
  typed_lines >"$work/typed.txt"
  check "$1: the entry is full at \"Ö\" and takes no later letter ($(tail -n 1 "$work/typed.txt"))" \
    $([ "$(tail -n 1 "$work/typed.txt")" = "$ENTRY" ]; echo $?)
  check "$1: every text the entry held is a beginning of the typed name" \
    $( (while IFS= read -r t; do [ -z "$t" ] || [ "${MIXED#"$t"}" != "$MIXED" ] || exit 1; done <"$work/typed.txt"); echo $?)
}

player_made() { # case name: Return makes the player of slot 1 with that name, in the log, the
  # deciphered profile and the menu's greeting; each message says what was expected and found
  local line name greeted
  xdotool key --window "$wid" Return
  log_wait "Profile: new player in slot 1: " 30
  line="$(grep 'Profile: new player in slot 1: ' "$log" | tail -n 1)"
  check "$1: the player is \"$2\" (found \"${line#*slot 1: }\")" $([ "${line#*slot 1: }" = "$2" ]; echo $?)
  name="$(stored_name 1)"
  check "$1: the profile holds \"$2\" (found \"$name\")" $([ "$name" = "$2" ]; echo $?)
  log_wait "Menu: label Welcome, $2!" 30
  greeted=$?
  check "$1: the menu greets the player with the label \"Welcome, $2!\" (last label: \"$(grep -a 'Menu: label ' "$log" | tail -n 1 | sed 's/.*Menu: label //')\")" "$greeted"
}

ended() { # case: the program closed, and how it ended
  close_and_wait "$pid" "$wid"
  check "$1: the program ends with 0 ($code)" $([ "$code" -eq 0 ]; echo $?)
  check "$1: no sanitizer report" $(! grep -q 'AddressSanitizer\|runtime error\|LeakSanitizer' "$work/out.txt"; echo $?)
}

# TUVE in a window: the typed name's beginning is the player.
start_product TUVE TUVE -w=800 -h=450
type_mixed TUVE
player_made TUVE "$KEPT"
long_name "TUVE $(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p') window"
ended TUVE

# QEFA full screen: the entry full at "Ö", then Backspace: twelve presses
# take " tdiehcsned" and the "ü" before them, and ". Ölß" goes in after
# "Jürgen Müller-L" (the letters refused before are taken now).
start_product QEFA QEFA -f=1
wait_until size_is 960x720
check "QEFA: the window fills the screen" $?
type_mixed QEFA
xdotool key --window "$wid" --delay 40 $(printf 'BackSpace %.0s' $(seq 12))
typed_until 42
check "QEFA: Backspace takes whole letters ($(typed_lines | tail -n 1))" \
  $([ "$(typed_lines | tail -n 1)" = "Jürgen Müller-L" ]; echo $?)
xdotool type --window "$wid" --delay 40 ". Ölß"
player_made QEFA "Jürgen Müller-L. Ölß"
long_name "QEFA full screen"
ended QEFA

[ "$failures" -eq 0 ] || { echo "--- log"; tail -n 30 "$log"; }
finish "profile names"
