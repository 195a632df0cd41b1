#!/usr/bin/env bash
# Hostile files of a few hundred bytes whose headers claim huge sizes: a PNG
# whose text chunk claims 2 GiB, a PNG and a WebP whose headers claim
# 16384 x 16384 pixels, a ZIP whose member claims 1 GB. Each is read by the
# engine's reader in a process whose memory is limited from outside (in an
# AddressSanitizer build any single allocation over 32 MiB aborts it, else
# its address space is limited): the reader must refuse the file cleanly,
# with a log line, while the same files unharmed still load.
set -u
zumr="$1"; src="$2"; bin="$3"
tools="$bin/tests/tools"
. "$src/tests/scriptlib.sh"
new_work_dir
cd "$work" || exit 1
read_limited() { # kind file [member]: runs the reader under the limit
  if [ "$("$tools/zumr_readfile" --sanitized)" = 1 ]; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=32:allocator_may_return_null=0" \
      "$tools/zumr_readfile" "$@"
  else
    (ulimit -v 400000 && "$tools/zumr_readfile" "$@")
  fi
}
expect() { # description, wanted output word, log text or "", kind file [member]
  local what="$1" want="$2" logtext="$3"
  shift 3
  read_limited "$@" >"$work/out.txt" 2>"$work/err.txt"
  local got
  got="$(head -n 1 "$work/out.txt" | cut -d' ' -f1)"
  [ "$got" = "$want" ]
  check "$what: $want" $?
  if [ "$got" != "$want" ]; then tail -n 15 "$work/err.txt"; fi
  if [ -n "$logtext" ]; then
    grep -qF "$logtext" "$work/err.txt"
    check "$what: logged \"$logtext\"" $?
  fi
}

convert -size 8x8 gradient:red-blue PNG24:small.png
cwebp -quiet -lossless small.png -o small.webp
seq 1 600 >Text.txt
zip -q -9 small.zip Text.txt

python3 - <<'PY'
import struct, zlib
def chunk(kind, body, length=None):
    n = len(body) if length is None else length
    return struct.pack('>I', n) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
png = open('small.png', 'rb').read()
ihdr_end = 8 + 8 + 13 + 4
# A text chunk that claims 2 GiB (less one byte: lengths have 31 bits) and
# holds a few bytes.
open('text2g.png', 'wb').write(png[:ihdr_end] + chunk(b'tEXt', b'Comment\0hello', 0x7fffffff) + png[ihdr_end:])
# The header claims 16384 x 16384 RGBA; the image data is that of 8 x 8.
ihdr = struct.pack('>IIBBBBB', 16384, 16384, 8, 6, 0, 0, 0)
open('huge.png', 'wb').write(png[:8] + chunk(b'IHDR', ihdr) + png[ihdr_end:])
# The lossless WebP's header claims 16384 x 16384 (sides less one in 14 bits).
webp = bytearray(open('small.webp', 'rb').read())
assert webp[12:16] == b'VP8L' and webp[20] == 0x2f
bits = struct.unpack('<I', bytes(webp[21:25]))[0]
bits = (bits & ~0x0fffffff) | (16383 << 14) | 16383
webp[21:25] = struct.pack('<I', bits)
open('huge.webp', 'wb').write(webp)
# The member claims 1 GB from 1 MB of compressed data (a ratio deflate can
# reach) in an archive of a few hundred bytes.
z = bytearray(open('small.zip', 'rb').read())
cd = z.find(b'PK\x01\x02')
lh = z.find(b'PK\x03\x04')
struct.pack_into('<II', z, cd + 20, 1000000, 1000000000)
struct.pack_into('<II', z, lh + 18, 1000000, 1000000000)
open('huge.zip', 'wb').write(z)
PY

for f in text2g.png huge.png huge.webp huge.zip; do
  [ "$(stat -c %s "$f")" -lt 2000 ]
  check "$f is a few hundred bytes" $?
done
expect "unharmed PNG" loaded "" png small.png
expect "unharmed WebP" loaded "" webp small.webp
expect "unharmed ZIP member" loaded "" zip small.zip Text.txt
expect "PNG text chunk of 2 GiB" refused 'PNG chunk "tEXt" of 2147483647 bytes runs past the end' png text2g.png
expect "PNG of 16384 x 16384" refused "a PNG picture of 16384 x 16384 cannot come from" png huge.png
expect "WebP of 16384 x 16384" refused "a WebP picture of 16384 x 16384 cannot come from" webp huge.webp
expect "ZIP member of 1 GB" refused "size 1000000000 (compressed 1000000) NOT accepted" zip huge.zip Text.txt
finish reader_memory_test
