#!/bin/bash
# Whole-process figures of option 6: time and peak memory of slvconv upgrading version-1 sheets
# of 8,000 and 128,000 cells (half of them formulas) against one of no cells, so that memory
# that grows with the sheet shows. Usage: bench/oldsheet_whole_process.sh [path/to/slvconv]
set -euo pipefail
bin=$(realpath "${1:-build/app/console/slvconv}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'EOF'
import struct
formulas = [b"@SOM(A1.A20)*1.5+B2^2", b"@SE(A1>0,@MEDIA(B1.B20),-.5)", b"(A1+B1+C1)/3-@ABS(D1)",
            b"@E(A1>0,@OU(B1<1,C1=2))", b"@MAX(A1.D10)-@MIN(A1.D10)", b"@RAIZ(A1^2+B1^2)*.25",
            b"@LOCAL(A1.B30,C1)+@INT(D2/7)", b"A1*1.08+B1*0.92-C1"]
def body(b):
    b = bytearray(b)
    code = (len(b) + 15) // 16 - 1
    b += bytes(16 * (code + 1) - len(b))
    b[0] = (b[0] & 0xF0) | code
    return bytes(b)
def value(exp, digits):
    v = bytearray(8); v[0] = exp + 64
    for i, c in enumerate(digits[:14]):
        v[7 - i // 2] |= int(c) << (4 if i % 2 == 0 else 0)
    return bytes(v)
def sheet(name, cells):
    out = bytearray(907)
    for i in range(cells):
        column, row = 1 + i % 64, 1 + i // 64
        if i % 2 == 0:
            f = formulas[(i // 2) % 8]
            b = body(bytes([0x10, 0, 0]) + value(3, "12345678") + bytes([len(f)]) + f)
        elif i % 8 == 1:
            t = b'"Texto %d a\x80c\x88o' % i
            b = body(bytes([0, 0, 0, len(t)]) + t)
        else:
            b = body(bytes([0x10, 0, 0]) + value(i % 7 - 2, "98765432109876") + b"\0")
        out += bytes([column]) + struct.pack("<H", row) + b
    out += b"\xff"
    open(name, "wb").write(out)
sheet("empty.SLV", 0)
sheet("small.SLV", 8000)
sheet("large.SLV", 128000)
EOF

printf '%-10s %10s %8s %10s %12s\n' sheet input_MB seconds MB/s peak_RSS_kB
for sheet in empty small large; do
  size=$(stat -c %s "$sheet.SLV")
  out=$( { /usr/bin/time -f '%e %M' "$bin" <<<"6$sheet.SLV new_$sheet.SLV
0" >/dev/null; } 2>&1 | tail -n 1)
  read -r secs rss <<<"$out"
  mbs=$(awk -v s="$size" -v t="$secs" 'BEGIN { printf "%.0f", (t > 0) ? s / t / 1e6 : 0 }')
  printf '%-10s %10.2f %8s %10s %12s\n' "$sheet" "$(awk -v s="$size" 'BEGIN{print s/1e6}')" "$secs" "$mbs" "$rss"
done
