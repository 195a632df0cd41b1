# Sourced by the GUI script tests (after scriptlib.sh): the demo program in a
# private X server, windowed at the design size 1280 x 720 (window pixels are
# design pixels), with a home folder of its own; and pixels of the window.

demo_setup() { # the X server, the work folder and the home folder
  start_xvfb || exit 1
  new_work_dir
  export HOME="$work/home"
  export XDG_DATA_HOME="$HOME"
  mkdir -p "$HOME/VBQ/ZUMR"
  printf -- '-f=0\r\n' >"$HOME/VBQ/ZUMR/ZUMR.cmd.txt"
  cd "$src" || exit 1
}

start_demo() { # starts the demo with its output in $out; sets pid and wid
  out="$work/out.txt"
  "$bin/tests/tools/zumr_guidemo" >"$out" 2>&1 &
  pid=$!
  wid="$(find_window 30)"
}

snap() { # the window as a binary PPM, and the length of its header
  shot="$work/shot.ppm"
  zumr_frame shot "$wid" "$shot" 2>/dev/null
  header="$(head -n 3 "$shot" | wc -c)"
}
pixel() { # x y: "r g b" from the last snap (1280 pixels a row)
  od -An -tu1 -j $(( header + ($2 * 1280 + $1) * 3 )) -N3 "$shot" | xargs
}
