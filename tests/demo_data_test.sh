#!/usr/bin/env bash
# The demo data set of every product against what the program reads from
# it (tests/demo_data_check.py): texts and item names in each language a
# product offers, its own title and credits, every screen object inside the
# 4:3 safe frame and every side button in its side strip, no pause button
# over the panel's word, every word drawn into a picture inside it and in
# the languages of the products showing it, German texts saying "du".
set -u
zumr="$1"; src="$2"
exec python3 "$src/tests/demo_data_check.py" "$src"
