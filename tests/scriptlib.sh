# Sourced by the script tests: the checks and their count, steps run when the
# test's shell exits, a work folder, and a private X server.

failures=0
check() { # description, condition result (0 = passed)
  if [ "$2" -eq 0 ]; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi
}

_exit_steps=""
at_exit() { # command run when the shell exits (latest first)
  _exit_steps="$1; $_exit_steps"
  trap "$_exit_steps" EXIT
}

new_work_dir() { # sets work to a folder removed at exit
  work="$(mktemp -d)"
  at_exit "rm -rf '$work'"
}

finish() { # name: prints the count and gives the test's result
  echo "$1: $failures failure(s)"
  [ "$failures" -eq 0 ]
}

start_xvfb() { # starts a private X server and sets DISPLAY; stopped at exit
  local fifo dir num
  dir="$(mktemp -d)"
  fifo="$dir/displayfd"
  mkfifo "$fifo"
  # -noreset: the server must not reset when its last client leaves, or a
  # program started right after another closes finds no display for a moment.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t 20 num <"$fifo" || { echo "Xvfb did not start"; return 1; }
  rm -rf "$dir"
  export DISPLAY=":$num"
  at_exit "kill $XVFB_PID 2>/dev/null; wait $XVFB_PID 2>/dev/null"
}

find_window() { # [seconds, default 30] [title pattern]: prints the id of the program's visible window once it is up
  local tries=$(( ${1:-30} * 5 )) wid="" title="${2:-^(ZUMR|Demo Level Viewer)$}"
  for _ in $(seq "$tries"); do
    wid="$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1)"
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.2
  done
  return 1
}

close_and_wait() { # pid [window id]: closes the window as a window manager does, waits up to 20 s
  # for the program (then kills it) and sets code to its exit status. Run in
  # the script's own shell (not in $(...)), so that wait finds the child.
  local pid="$1" wid="${2:-}"
  [ -n "$wid" ] && "$bin/tests/tools/zumr_wmclose" "$wid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; echo "FAIL: did not exit after close"; failures=$((failures + 1)); }
  wait "$pid"
  code=$?
}
