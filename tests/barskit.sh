# Sourced by the video window tests (after scriptlib.sh): the 75 % colour
# bars ffmpeg draws, looked for in pictures of a window.

# The bars, left to right.
bars_expect=("191 191 191" "191 191 0" "0 191 191" "0 191 0" "191 0 191" "191 0 0" "0 0 191")

bars_near() { # actual expected tolerance
  local d=$(( $1 - $2 )); [ ${d#-} -le $3 ]
}

bar_count() { # window crop: sets bar_good to how many of the seven bars a picture of the window
  # shows where they belong (the crop averaged down to seven pixels, one a bar), and bar_report
  # to the others
  local pixels i=0 r g b er eg eb
  pixels="$(zumr_frame shot "$1" "$work/bars.ppm" columns - "$2" 7 2>/dev/null)"
  bar_good=0 bar_report=""
  while read -r r g b; do
    [ -n "$r" ] || continue
    read -r er eg eb <<<"${bars_expect[$i]}"
    if bars_near "$r" "$er" 30 && bars_near "$g" "$eg" 30 && bars_near "$b" "$eb" 30; then
      bar_good=$((bar_good + 1))
    else
      bar_report="$bar_report
bar $i: $r $g $b, expected ${bars_expect[$i]}"
    fi
    i=$((i + 1))
  done <<<"$pixels"
}

bars_shown() { # window crop what: waits up to the floor for the video's frames to show the bars
  local t0=$SECONDS
  while :; do
    bar_count "$1" "$2"
    [ "$bar_good" -eq 7 ] || [ $((SECONDS - t0)) -ge "$wait_floor" ] && break
    sleep 0.1
  done
  [ "$bar_good" -eq 7 ] || { echo "$bar_report"; keep_frame "$work/bars.ppm"; }
  check "$3 shows the seven bars" $([ "$bar_good" -eq 7 ]; echo $?)
}
