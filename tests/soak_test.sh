#!/usr/bin/env bash
# One minute of the soak: the real game under seeded random input with the
# developer menu switch on, a kill -9 and restart halfway. Fails on a crash
# report, a hang or a profile that no longer decrypts; the records stay in
# the build folder when it fails.
set -u
zumr="$1"; src="$2"; bin="$3"
out="$bin/soak_records"
rm -rf "$out"
# A hang is judged by the main thread getting no CPU time at all, which
# even a loaded machine gives a drawing thread within the 10 s.
bash "$src/tools/soak.sh" "$zumr" 60 36 --devmenu --out "$out"
code=$?
[ "$code" -eq 0 ] && rm -rf "$out" || { echo "records: $out"; tail -n 40 "$out"/log-*.txt 2>/dev/null | tail -n 60; }
exit "$code"
