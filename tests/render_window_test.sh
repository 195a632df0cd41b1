#!/usr/bin/env bash
# The renderer on the program's real window (X11 + EGL under Xvfb): start-up
# detects the device, links the built-in programs without an error and the
# program ends cleanly.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
start_xvfb || exit 1
home="$(mktemp -d)"
export XDG_DATA_HOME="$home"
log="$home/VBQ/ZUMR/ZUMR.log.txt"
cd "$src"

"$zumr" -w=640 -h=480 &
pid=$!
wid="$(find_window 30)"
require "window appears" $([ -n "$wid" ]; echo $?)
# Wait until start-up has written the renderer's lines.
for _ in $(seq 300); do grep -q "Render target dimensions" "$log" 2>/dev/null && break; sleep 0.2; done
close_and_wait $pid "$wid"
check "exit code 0 (got $code)" $([ $code -eq 0 ]; echo $?)
check "GL strings logged" $(grep -q '^GL_VERSION: OpenGL ES' "$log"; echo $?)
check "capabilities logged" $(grep -q '^Caps: .*RCAPS_FBO' "$log"; echo $?)
# Without a command file the first start is full screen: the renderer starts
# at the screen's size, not at the -w/-h size given for a window.
check "render target of the full-screen window's size" \
  $(grep -q '^Render target dimensions: 1920x1080$' "$log"; echo $?)
check "no shader or program error" $(! grep -q 'Shader error!\|Program error!' "$log"; echo $?)
[ $failures -eq 0 ] || cat "$log"
rm -rf "$home"
finish "render window"
