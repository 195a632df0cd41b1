# Sourced by the picture-menu script tests (after scriptlib.sh): a temporary
# install folder whose manifest names another product than the level
# viewer, so that the program shows its picture menus; the program started
# there with its own home; log waits and taps.

# make_install code title: sets install, the folder with the product's
# manifest text, its configuration and the demo data linked in.
make_install() {
  local code="$1" title="$2"
  install="$work/install-$code"
  mkdir -p "$install/Data/Res/Cfg"
  for d in "$src"/Data/*; do [ "$(basename "$d")" = Res ] || ln -s "$d" "$install/Data/"; done
  for d in "$src"/Data/Res/*; do [ "$(basename "$d")" = Cfg ] || ln -s "$d" "$install/Data/Res/"; done
  for f in "$src"/Data/Res/Cfg/*; do ln -s "$f" "$install/Data/Res/Cfg/"; done
  ln -s "$src/Data/Res/Cfg/ZUMR.cfg.txt" "$install/Data/Res/Cfg/$code.cfg.txt"
  printf 'AppId VBQ %s support@%s.invalid %s\r\nPlatform 1\r\nResolutions 720\r\nLanguages en windows-1252\r\nFlurryId %s-test-pass\r\n' \
    "$code" "$code" "$title" "$code" >"$install/ZUMR.mta.txt"
  product="$code"
  product_title="$title"
  pass="$code-test-pass"
}

# start_product: starts the program in the install folder with a private
# home (kept between starts); sets pid, wid, log and profile.
start_product() {
  export HOME="$work/home" XDG_DATA_HOME="$work/home/share"
  # The player's locale: typed characters arrive as UTF-8.
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  local localdir="$XDG_DATA_HOME/VBQ/$product"
  mkdir -p "$localdir"
  printf -- '-f=0\r\n' >"$localdir/$product.cmd.txt"
  log="$localdir/$product.log.txt"
  profile="$localdir/$product.sav"
  rm -f "$log"
  (cd "$install" && exec "$zumr" -f=0 -w=1280 -h=720) >>"$work/out.txt" 2>&1 &
  pid=$!
  wid="$(find_window 30 "^$product_title\$")"
  [ -n "$wid" ] && xdotool windowfocus --sync "$wid" 2>/dev/null
}

wait_log() { # pattern [seconds, at least 60] [count, default 1]: waits until that many log lines match
  log_wait "$@"
}
count_log() { grep -c -- "$1" "$log" 2>/dev/null; }

tap() { # x y [pause]: a tap at window pixels
  xdotool mousemove --window "$wid" "$1" "$2" click 1
  sleep "${3:-0.3}"
}

pixel() { # x y: "r g b" of the window's pixel (ImageMagick grabs that pixel alone)
  import -silent -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/^0,0: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}

# The menus' places in the 1280 x 720 window (the demo data's MenuMain).
WELCOME="640 80"; PLAY="640 240"; HOWTO="640 350"; QUIT="640 460"; SOUND="80 640"; MUSIC="180 640"
# Points on the toggles beside their letters.
SOUND_PX="50 610"; MUSIC_PX="150 610"

# "r g b" near a colour (each channel within 40).
near() { # "r g b" "r g b"
  read -r a b c <<<"$1"; read -r x y z <<<"$2"
  [ -n "${a:-}" ] && [ $(( (a - x) * (a - x) < 1600 && (b - y) * (b - y) < 1600 && (c - z) * (c - z) < 1600 )) -eq 1 ]
}
