# Sourced by script tests: starts a private X server for this test and sets
# DISPLAY; the server is stopped when the test's shell exits.
start_xvfb() {
  local fifo dir
  dir="$(mktemp -d)"
  fifo="$dir/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local num
  read -r -t 20 num <"$fifo" || { echo "Xvfb did not start"; return 1; }
  rm -rf "$dir"
  export DISPLAY=":$num"
  trap 'kill $XVFB_PID 2>/dev/null; wait $XVFB_PID 2>/dev/null' EXIT
}
