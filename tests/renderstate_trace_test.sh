#!/usr/bin/env bash
# The render-state cache seen from outside: apitrace records every GL call
# of a run that applies the same block a thousand times; each state call
# must appear exactly once.
set -u
bin="$3"
command -v apitrace >/dev/null || { echo "FAIL: apitrace missing (tools/packages.txt lists it)"; exit 1; }
. "$(dirname "$0")/scriptlib.sh"
new_work_dir
# The tracer is preloaded before the sanitizer runtime in sanitized builds.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
if ! apitrace trace -o "$work/state.trace" "$bin/tests/render_state_test" --gtest_filter='StateTrace.*' \
  >"$work/run.txt" 2>&1; then
  cat "$work/run.txt"
  echo "FAIL: the traced run failed"
  exit 1
fi
# Without a headless GL context there is nothing to trace: CTest reports the
# test as skipped (exit code 77), never as passed.
grep -q "SKIPPED" "$work/run.txt" && { echo "SKIP: no headless GL context, nothing to trace"; exit 77; }
apitrace dump "$work/state.trace" >"$work/dump.txt" 2>/dev/null
expect() { # count, pattern
  local n
  n="$(grep -c -- "$2" "$work/dump.txt")"
  if [ "$n" -eq "$1" ]; then echo "ok: $2 x$n"; else echo "FAIL: $2 x$n, expected $1"; failures=$((failures + 1)); fi
}
expect 1 'glEnable(cap = GL_BLEND)'
expect 1 'glBlendFunc(sfactor = GL_SRC_ALPHA, dfactor = GL_ONE)'
expect 1 'glDepthMask(flag = GL_FALSE)'
expect 1 'glDepthFunc(func = GL_LESS)'
expect 1 'glFrontFace(mode = GL_CCW)'
expect 1 'glEnable(cap = GL_CULL_FACE)'
expect 0 'glDisable('
finish "trace"
