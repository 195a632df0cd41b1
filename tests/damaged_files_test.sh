#!/usr/bin/env bash
# Damaged files and a failing disk in the real program under Xvfb: a level
# select dialog file without its Dialog section and a picture menu whose
# Level.ini is random bytes each name the file and why in the log (and the
# level select does not claim "0 levels" while the levels exist); the user
# configuration survives an exit that meets a 2 KiB file-size limit byte
# for byte.
set -u
zumr="$1"; src="$2"; bin="$3"
. "$src/tests/menukit.sh"

start_xvfb || exit 1
new_work_dir

# ---- The level viewer with a dialog file that has no Dialog section ----
viewer="$work/viewer"
mkdir -p "$viewer/Data"
for f in "$src"/*; do
  case "$(basename "$f")" in Data|build*) ;; *) ln -s "$f" "$viewer/" ;; esac
done
for d in "$src"/Data/*; do [ "$(basename "$d")" = GUI ] || ln -s "$d" "$viewer/Data/"; done
cp -r "$src/Data/GUI" "$viewer/Data/GUI"
sed -i '/^\[Dialog\]/,$d' "$viewer/Data/GUI/DlgMainMenu.ini"
check "the dialog file keeps its Canvas but lost its Dialog section" \
  $(grep -q '^\[Canvas\]' "$viewer/Data/GUI/DlgMainMenu.ini" && ! grep -q 'Dialog' "$viewer/Data/GUI/DlgMainMenu.ini"; echo $?)
levels=$(ls -d "$src"/Data/H0*/ | wc -l)

# A user configuration of 150 keys from an earlier run: read at start and
# written back at exit.
mkdir -p "$work/home/share/VBQ/ZUMR"
{ printf '[Config]\r\nLangID=en\r\n[Engine]\r\n'
  for i in $(seq 150); do printf 'Setting%03d=%d\r\n' "$i" $((i * 7919)); done
} >"$work/home/share/VBQ/ZUMR/ZUMR.cfg.txt"
code=1
program="$zumr"
product_start "$viewer" ZUMR
require "the level viewer's window appears" $([ -n "$wid" ]; echo $?)
log_wait "GuiDialog: Data/GUI/DlgMainMenu.ini: no widgets (no section Dialog)" 40
check "the empty dialog is logged with its file and why" $?
log_wait "Level select: $levels levels, but the dialog has no level list" 20
check "the level select names the $levels levels and the missing list" $?
check "the level select does not claim 0 levels" $(! grep -q 'Level select: 0 levels' "$log"; echo $?)
# The picture of the running viewer, to know its frames by under the limit.
frame_of "$work/viewer.ppm"
[ -n "$wid" ] && close_and_wait "$pid" "$wid"
check "the program ends with code 0 (got $code)" $([ "$code" -eq 0 ]; echo $?)
check "the user configuration is written back whole" $(grep -q '^Setting150=1187850' "$localdir/ZUMR.cfg.txt"; echo $?)

# ---- The user configuration under a 2 KiB file-size limit at exit ----
cfg="$localdir/ZUMR.cfg.txt"
cp "$cfg" "$work/cfg-before" 2>/dev/null
size=$(stat -c %s "$cfg" 2>/dev/null || echo 0)
check "the user configuration ($size bytes) is larger than the limit" $([ "$size" -gt 2048 ]; echo $?)
# Writes beyond 2 KiB fail (the signal ignored), as on a full disk.
cat >"$work/limited.sh" <<EOF
#!/usr/bin/env bash
ulimit -f 2
trap '' XFSZ
exec "$zumr" "\$@"
EOF
chmod +x "$work/limited.sh"
code=1
program="$work/limited.sh"
product_start "$viewer" ZUMR
check "the window appears under the file-size limit" $([ -n "$wid" ]; echo $?)
# The log is cut by the limit too: wait for the window, then for frames (the
# picture of the running viewer above).
same=1
t0=$SECONDS
while [ -n "$wid" ] && [ $((SECONDS - t0)) -lt "$wait_floor" ]; do
  frame_of "$work/limited.ppm"
  ae="$(compare -metric AE -fuzz 3% "$work/viewer.ppm" "$work/limited.ppm" null: 2>&1)"
  [ "$ae" = 0 ] && { same=0; break; }
  sleep 0.2
done
check "frames are drawn under the limit ($(convert "$work/viewer.ppm" -format '%k colour(s), mean %[fx:int(255*mean)]' info: 2>/dev/null))" $same
[ -n "$wid" ] && close_and_wait "$pid" "$wid"
check "the program ends under the limit (got $code)" $([ "$code" -eq 0 ]; echo $?)
check "the user configuration is left byte for byte" $(cmp -s "$cfg" "$work/cfg-before"; echo $?)
check "no temporary file is left beside it" $(! ls "$localdir" | grep -q '\.tmp$'; echo $?)
unset program

# ---- A picture menu whose Level.ini is random bytes ----
install="$work/install"
product_install PICT "$install" "Picture Menus" || exit 1
rm "$install/Data/MenuMain"
cp -rL "$src/Data/MenuMain" "$install/Data/MenuMain"
python3 -c "import random,sys; r=random.Random(42); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(4096)))" \
  >"$install/Data/MenuMain/0720/Level.ini"
product_start "$install" PICT
xdotool windowfocus --sync "$wid" 2>/dev/null
require "the picture-menu product's window appears" $([ -n "$wid" ]; echo $?)
log_wait "Menu: Data/MenuMain/0720/Level.ini has no buttons (no section Level)" 40
check "the empty picture menu is logged with its file and why" $?
[ -n "$wid" ] && close_and_wait "$pid" "$wid"

finish "damaged files"
