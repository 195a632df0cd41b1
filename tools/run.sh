#!/usr/bin/env bash
# The project's two entry points, for a fresh Debian 12 machine:
#   bash tools/run.sh game [options]   install what is missing, build, start the game
#   bash tools/run.sh test             install what is missing, build, run every test
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
what="${1:-}"
shift || true
bash tools/deps.sh
jobs="$(nproc)"
# The demo data set (levels, configuration, sounds, pictures) is made from
# Debian tools when it is missing or its maker changed.
python3 tools/make_demo_data.py --if-needed

case "$what" in
game)
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUMR_TESTS=OFF -DZUMR_BENCH=OFF >/dev/null
  cmake --build build -j "$jobs"
  if [ -z "${DISPLAY:-}" ]; then
    echo "No display: the game runs under a virtual X server (xvfb-run)."
    exec xvfb-run -a -s "-screen 0 1920x1080x24" ./build/ZUMR "$@"
  fi
  exec ./build/ZUMR "$@"
  ;;
test)
  cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DZUMR_SANITIZE=ON >/dev/null
  cmake --build build-test -j "$jobs"
  export ALSOFT_DRIVERS=null
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_odr_violation=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
  # The file readers' fuzz targets run first, briefly; the tests' summary
  # closes the output.
  bash tools/fuzz.sh 10
  ctest --test-dir build-test --output-on-failure -j "$jobs"
  ;;
*)
  echo "usage: bash tools/run.sh game|test" >&2
  exit 2
  ;;
esac
