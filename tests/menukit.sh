# Sourced by the script tests that play through the program's screens (in
# place of scriptlib.sh, which it sources): taps, and waits for what the
# program logs or shows when a screen takes a tap or a tap has done its
# work; the story dialogs, the outro, and the places of the picture menus.
# A tap is followed by a wait for its effect (tap_at, tap_then), never by a
# pause that guesses how long the program takes: on a loaded machine that is
# any time at all.
. "$(dirname "${BASH_SOURCE[0]}")/scriptlib.sh"

tap_then() { # pattern x y: a tap, then a wait (up to the floor) for one more log line matching the pattern
  local n
  n="$(log_count "$1")"
  tap_at "$2" "$3"
  log_wait "$1" "" $((n + 1))
}

wait_after() { # anchor pattern: waits (up to the floor) until a log line matching the pattern (an
  # extended regular expression, as the anchor) follows the last line matching the anchor
  local t0=$SECONDS
  while :; do
    awk -v a="$1" -v p="$2" '$0 ~ a { seen = 1; hit = 0; next } seen && $0 ~ p { hit = 1 } END { exit !hit }' \
      "$log" 2>/dev/null && return 0
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
    sleep 0.1
  done
}

# A tap on an open story dialog logs the next line or, after the last one,
# the dialog's close; from then on it takes no taps.
STORY_STEP='Scenes: [^ ]* line [0-9]*: \|Scenes: dialog [^ ]* closed'
story_dialog_open() {
  awk '/Scenes: dialog [^ ]* opened/ { open = 1 } /Scenes: dialog [^ ]* closed/ { open = 0 } END { exit !open }' "$log" 2>/dev/null
}
dialogs_until() { # pattern [x y]: taps the story dialogs while one is open, each tap once the one before
  # has shown its line, until one more log line matches the pattern (up to the floor after the last tap)
  local t0=$SECONDS want
  want=$(($(log_count "$1") + 1))
  while [ "$(log_count "$1")" -lt "$want" ]; do
    if story_dialog_open; then
      tap_then "$STORY_STEP" "${2:-640}" "${3:-300}" || return 1
      t0=$SECONDS
    else
      [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
      sleep 0.1
    fi
  done
}
pass_dialog() { # section [x y]: taps the open story dialog of the section until it has closed
  dialogs_until "Scenes: dialog $1 closed" "${2:-640}" "${3:-300}"
}

# The outro after the last level: the credits scroll over its picture; a tap
# ends it only after its first 5 s. The program logs every tap it takes
# there with the time since the outro began and what the tap did.
OUTRO_TAP='Credits: a tap after '
dev_win() { # Tab and, once the rows are shown, a tap on the first row, "Cheat: Win"
  local wins
  wins="$(grep -c 'Developer menu: Cheat: Win' "$log")"
  dev_menu
  tap_at 480 383
  log_wait "Developer menu: Cheat: Win" 5 $((wins + 1))
}
outro_first_tap() { # x y: a tap as the outro begins (it may still fade in); checks that it does nothing
  local line
  tap_then "$OUTRO_TAP" "$1" "$2"
  line="$(grep -- "$OUTRO_TAP" "$log" | tail -n 1)"
  check "a tap in the first 5 s of the outro does nothing (${line#*Credits: })" \
    $(echo "$line" | grep -q 'does nothing' && ! grep -q "Game state 31 -> 5" "$log"; echo $?)
}
outro_end() { # x y: taps, each once the one before is logged, until one ends the outro (up to the
  # floor); checks that every tap in the first 5 s did nothing and that only a later one ended it
  local t0=$SECONDS
  while ! grep -q -- "${OUTRO_TAP}.* ends them" "$log"; do
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || break
    sleep 0.5
    tap_then "$OUTRO_TAP" "$1" "$2" || break
  done
  grep -- "$OUTRO_TAP" "$log" | sed 's/.*Credits: //' >"$work/outro_taps.txt"
  check "taps in the outro's first 5 s do nothing, a later one ends it ($(tr '\n' ';' <"$work/outro_taps.txt"))" \
    $(awk '{ t = $4 + 0; ends = / ends them$/ }
           t < 5 && !/ does nothing / { bad = 1 }
           ends && t < 5 { bad = 1 }
           END { exit bad || !ends }' "$work/outro_taps.txt"; echo $?)
}

pixel() { # x y: "r g b" of the window's pixel
  zumr_frame shot "$wid" - pixel - "$1" "$2" 2>/dev/null
}

pixel_near() { # x y "r g b": reads the window's pixel until it lies near the colour, up to the floor;
  # px is the last one read
  local t0=$SECONDS
  while :; do
    px="$(pixel "$1" "$2")"
    near "$px" "$3" && return 0
    [ $((SECONDS - t0)) -lt "$wait_floor" ] || return 1
    sleep 0.1
  done
}

# The menus' places in the 1280 x 720 window (the demo data's MenuMain).
# The tutorial, sound and music buttons stand in a column at the left side.
WELCOME="640 80"; PLAY="640 240"; HOWTO="80 440"; QUIT="640 460"; SOUND="80 540"; MUSIC="80 640"
# Points on the toggles beside their signs.
SOUND_PX="50 570"; MUSIC_PX="50 670"

# "r g b" near a colour (each channel within 40).
near() { # "r g b" "r g b"
  read -r a b c <<<"$1"; read -r x y z <<<"$2"
  [ -n "${a:-}" ] && [ $(( (a - x) * (a - x) < 1600 && (b - y) * (b - y) < 1600 && (c - z) * (c - z) < 1600 )) -eq 1 ]
}
