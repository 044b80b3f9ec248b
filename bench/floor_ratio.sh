#!/bin/bash
# Whole-process speed of each conversion of the menu against what the disk needs for the same
# bytes. For options 1 to 4, on a full sheet of numbers (2048 rows by 256 columns) and on one
# mostly of texts; for option 5 on full worksheets of numbers (six of them repeated, and all of
# them different) and of formulas; for option 6 on
# version-1 sheets of 128,000 cells (half of them formulas) and of as many numbers. Each runs
# side by side, in 7 alternating pairs:
#   conversion: printf '3SRC DST\n0' | slvconv       (the menu driven from standard input)
#   floor:      cat SRC > /dev/null; dd if=DST of=COPY bs=1M conv=fsync
# and prints the median of the ratios conversion / floor. Both commands are started the same way
# (sh -c "..." from this script, timed from fork to exit), with the source already in the page
# cache, the destination (or copy) absent and the disk's dirty pages written out (sync) before
# each of them, so that neither waits for the other's writes.
#
# The floor ends with an fsync of its copy. The conversion's own run does too: the menu writes
# its destination to a temporary file (one without a name, or with a temporary one) that is
# synced before it is linked or renamed into place, so the conversion's time includes that
# fsync, as the floor's does. The script checks this with strace when it is installed and
# says what it saw (fsync calls and the sizes of the writes to the destination); a conversion
# that did not sync would be compared unfairly, and the line says so. (The program's file
# sink also asks the kernel to start writing each block out as soon as it is written, so that
# its final fsync waits for the last blocks only; dd does not.)
#
# Whole-process times are noisy on a shared machine: the load average is printed first, and
# the min and max of the ratios beside their median.
#
# Usage: bench/floor_ratio.sh [path/to/slvconv]
# Environment: PAIRS (7), WORKDIR (a temporary folder beside the build; it must be on the disk
# being measured, not in memory), ONLY (a regular expression of labels to run, e.g. "^3 ").
set -euo pipefail
bin=$(realpath "${1:-build/app/console/slvconv}")
pairs=${PAIRS:-7}
only=${ONLY:-.}
if [ -n "${WORKDIR:-}" ]; then
  mkdir -p "$WORKDIR"
  work=$(mktemp -d "$WORKDIR/floor.XXXXXX")
else
  work=$(mktemp -d "$(dirname "$bin")/floor.XXXXXX")
fi
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ "$(stat -f -c %T .)" = tmpfs ]; then
  echo "warning: $work is in memory (tmpfs): fsync costs nothing there" >&2
fi

# The sheets of bench/whole_process.sh: numbers, and texts but for every eighth column.
awk 'BEGIN {
  split("12345.678 -0.5 7 0.015625 -98765.4321 3E5", n, " ");
  for (r = 1; r <= 2048; r++) {
    line = "";
    for (c = 1; c <= 256; c++) line = line (c > 1 ? "," : "") n[(r + c) % 6 + 1];
    printf "%s\r\n", line > "numbers.csv";
    line = "";
    for (c = 1; c <= 256; c++) line = line (c > 1 ? "," : "") (c % 8 ? "\"Texto " r "x" c "\"" : n[(r + c) % 6 + 1]);
    printf "%s\r\n", line > "texts.csv";
  }
}'
for sheet in numbers texts; do
  printf '3%s.csv %s.slv\n0' "$sheet" "$sheet" | "$bin" >/dev/null
  printf '2%s.slv %s.dif\n0' "$sheet" "$sheet" | "$bin" >/dev/null
done

# Worksheets of 2048 x 256 cells, as bench/lotus_bench.cc builds them: numbers, the same with
# every number a different one (square roots), and formulas
# (the cell to the left, or above in the first column, times a constant, plus 2). Version-1
# sheets as bench/oldsheet_whole_process.sh builds them: 128,000 cells, half of them formulas,
# and as many numbers.
python3 - <<'PYTHON'
import struct
numbers = [12345.678, -0.5, 7, 0.015625, -98765.4321, 3E5]
def worksheet(name, formulas, distinct=False):
    b = bytearray(b"\0\0\2\0\4\4")
    for row in range(2048):
        for column in range(256):
            v = (row * 256 + column + 2) ** 0.5 * 1000 if distinct else numbers[(row + column) % 6]
            if not formulas:
                b += struct.pack("<HHBHHd", 14, 13, 2, column, row, v)
                continue
            items = (b"\x01" + struct.pack("<HH", 0 if column == 0 else 0x8FFF, 0x8FFF if column == 0 else 0x8000)
                     + b"\x00" + struct.pack("<d", v) + bytes([0x0B, 0x05, 0x02, 0x00, 0x09, 0x03]))
            b += struct.pack("<HHBHHdH", 16, 15 + len(items), 0xFF, column, row, v * 1.5, len(items)) + items
    b += b"\1\0\0\0"
    open(name, "wb").write(b)
worksheet("numbers.wks", False)
worksheet("formulas.wks", True)
worksheet("distinct.wks", False, True)  # every number another one, of 16 digits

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
def sheet(name, cells, mixed):
    out = bytearray(907)
    for i in range(cells):
        column, row = 1 + i % 64, 1 + i // 64
        if mixed and i % 2 == 0:
            f = formulas[(i // 2) % 8]
            b = body(bytes([0x10, 0, 0]) + value(3, "12345678") + bytes([len(f)]) + f)
        elif mixed and i % 8 == 1:
            t = b'"Texto %d a\x80c\x88o' % i
            b = body(bytes([0, 0, 0, len(t)]) + t)
        else:
            b = body(bytes([0x10, 0, 0]) + value(i % 7 - 2, "98765432109876") + b"\0")
        out += bytes([column]) + struct.pack("<H", row) + b
    out += b"\xff"
    open(name, "wb").write(out)
sheet("mixed.v1", 128000, True)
sheet("numbers.v1", 128000, False)
PYTHON

now_ns() {  # EPOCHREALTIME without its point: microseconds
  local t=${EPOCHREALTIME/[.,]/}
  echo "$t"
}

# Runs `sh -c "$1"` and prints its wall time in microseconds.
timed() {
  local t0 t1
  t0=$(now_ns)
  sh -c "$1" >/dev/null 2>&1
  t1=$(now_ns)
  echo $((t1 - t0))
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# What the conversion really does with its destination: fsync calls and write sizes.
syscalls() {  # option, source, destination
  if ! command -v strace >/dev/null; then
    echo "fsync: not checked (no strace)"
    return
  fi
  rm -f "$3"
  strace -f -e trace=openat,write,fsync,fdatasync -o trace.txt sh -c "printf '$1$2 $3\n0' | '$bin'" >/dev/null 2>&1
  rm -f "$3"
  awk -v dst="$3" '
    /openat\(/ && (index($0, "O_TMPFILE") || index($0, "/." dst ".")) { fd = $NF }
    fd != "" && $2 ~ "^write\\(" fd "," { n++; s = $NF + 0; total += s; if (s > big) big = s }
    fd != "" && ($2 ~ "^fsync\\(" fd "\\)" || $2 ~ "^fdatasync\\(" fd "\\)") { syncs++ }
    END { printf "fsync of destination: %s (%d); %d writes, largest %d bytes, mean %d\n",
          syncs ? "yes" : "NO, the comparison is unfair", syncs, n, big, n ? total / n : 0 }' trace.txt
  rm -f trace.txt
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $pairs pairs; $bin"
printf '%-22s %8s %8s %9s %9s %7s %7s %7s\n' conversion src_MB dst_MB conv_ms floor_ms ratio min max
for case in "1 numbers.slv n1.csv" "1 texts.slv t1.csv" "2 numbers.slv n2.dif" "2 texts.slv t2.dif" \
            "3 numbers.csv n3.slv" "3 texts.csv t3.slv" "4 numbers.dif n4.slv" "4 texts.dif t4.slv" \
            "5 numbers.wks n5.slv" "5 distinct.wks d5.slv" "5 formulas.wks f5.slv" "6 mixed.v1 m6.slv" "6 numbers.v1 n6.slv"; do
  read -r option src dst <<<"$case"
  label="$option ${src%.*} ${src##*.}>${dst##*.}"
  [[ "$label" =~ $only ]] || continue
  convert="printf '$option$src $dst\n0' | '$bin'"
  floor="cat $src > /dev/null; dd if=$dst of=copy bs=1M conv=fsync status=none"
  rm -f "$dst"
  sh -c "$convert" >/dev/null 2>&1  # a first run, untimed: the destination the floor copies
  cp "$dst" reference
  conv_times=() floor_times=() ratios=()
  for ((i = 0; i < pairs; i++)); do
    rm -f "$dst" copy
    cat "$src" >/dev/null
    sync
    c=$(timed "$convert")
    cmp -s "$dst" reference || { echo "$label: the output changed between runs" >&2; exit 1; }
    sync
    f=$(timed "$floor")
    conv_times+=("$c") floor_times+=("$f")
    ratios+=("$(awk -v c="$c" -v f="$f" 'BEGIN { printf "%.3f", c / f }')")
  done
  printf '%-22s %8.2f %8.2f %9.1f %9.1f %7.2f %7.2f %7.2f\n' "$label" \
    "$(awk -v s="$(stat -c %s "$src")" 'BEGIN { print s / 1e6 }')" \
    "$(awk -v s="$(stat -c %s "$dst")" 'BEGIN { print s / 1e6 }')" \
    "$(printf '%s\n' "${conv_times[@]}" | median | awk '{ print $1 / 1000 }')" \
    "$(printf '%s\n' "${floor_times[@]}" | median | awk '{ print $1 / 1000 }')" \
    "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | head -n 1)" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n 1)"
  printf '%-22s %s\n' "" "$(syscalls "$option" "$src" "$dst")"
  rm -f "$dst" copy reference
done
