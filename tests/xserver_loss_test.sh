#!/usr/bin/env bash
# The X server goes away under the running program: it ends through its
# normal shutdown (the log's closing line, the configuration written) with a
# failure exit code, not killed by the library and not hanging. Also where
# the framework's GL information appears in the output.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/scriptlib.sh"
start_xvfb || exit 1
home="$(mktemp -d)"
at_exit "rm -rf '$home'"
export XDG_DATA_HOME="$home"
localdir="$home/VBQ/ZUMR"
log="$localdir/ZUMR.log.txt"
cd "$src"

mkdir -p "$localdir"
printf -- '-f=0\r\n' >"$localdir/ZUMR.cmd.txt"
printf -- '[Test]\r\nKey=1\r\n' >"$localdir/ZUMR.cfg.txt"
"$zumr" -w=640 -h=480 >"$home/output.txt" 2>&1 &
pid=$!
wid="$(find_window 30)"
require "window appears" $([ -n "$wid" ]; echo $?)
# Frames run (the configuration was read long before the first one).
log_wait "^Frame presented: first menu frame"
check "the menu's first frame is presented" $?
rm -f "$localdir/ZUMR.cfg.txt"

kill "$XVFB_PID"
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
ended=0
kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; ended=1; }
check "the program ends by itself within 20 s" "$ended"
wait "$pid"
code=$?
check "exit code is a failure, not a signal ($code)" $([ "$code" -ne 0 ] && [ "$code" -lt 128 ]; echo $?)
check "the log was closed by the shutdown" $(tail -n 1 "$log" | grep -q '^--- Log stopped on '; echo $?)
check "the configuration was written" $([ -f "$localdir/ZUMR.cfg.txt" ]; echo $?)
# The framework prints its GL information inside InitView, before the engine
# starts (the log's first lines).
gl="$(grep -n '^GL renderer: ' "$home/output.txt" | head -n 1 | cut -d: -f1)"
built="$(grep -n ' built on ' "$home/output.txt" | head -n 1 | cut -d: -f1)"
check "GL information ($gl) before the engine's start ($built)" $([ -n "$gl" ] && [ -n "$built" ] && [ "$gl" -lt "$built" ]; echo $?)
finish xserver_loss_test
