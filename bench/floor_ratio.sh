#!/bin/bash
# Whole-process speed of every conversion against what the disk needs for the same bytes, each
# one three ways side by side: through the menu, through `slvconv convert` with its defaults
# (text in UTF-8), and through `slvconv convert --dos` (the menu's bytes). Each runs in
# alternating pairs:
#   menu:       printf '3SRC DST\n0' | slvconv
#   convert:    slvconv convert [--dos] SRC DST
#   floor:      cat SRC > /dev/null; dd if=DST of=COPY bs=1M conv=fsync
# and prints the median of the ratios conversion / floor, with their min and max, and the
# ratio of the command line's median time to the menu's. Every command is started the same way
# (sh -c "..." from this script, timed from fork to exit), with the source already in the page
# cache, the destination (or copy) absent and the disk's dirty pages written out (sync) before
# each of them, so that none waits for another's writes. One round runs the three ways one
# after the other, each followed by its floor, so that a change in the machine's load falls on
# all of them alike.
#
# The sheets are made the way people make them, so that no cache of values or of formula
# shapes is flattered by repetition:
#   numbers   a full sheet (2048 rows by 256 columns) of numbers that all differ, of 1 to 15
#             digits, integers and fractions, both signs;
#   texts     a full sheet whose columns are texts with accents but for every eighth one, in
#             UTF-8 for the command line's defaults and in the menu's bytes for the others;
#   distinct  a full worksheet of numbers that all differ (16 digits, many magnitudes);
#   formulas  a full worksheet of formulas in ten shapes, each cell with its own references,
#             constants and value, @ROUND among the shapes;
#   mixed     an older-edition sheet of 128,000 cells, half of them formulas in eight shapes
#             with their own references and constants, one in eight a text with accents, the
#             rest numbers that all differ.
# Workbooks (XLSX) have no row of the menu; the command line's rows for them are measured when
# XLSX=1, for comparison only (their bytes are compressed, so the floor is of another kind).
#
# The floor ends with an fsync of its copy. The conversions do too: the destination is written
# to a temporary file (one without a name, or with a temporary one) that is synced before it is
# linked or renamed into place. The script checks this with strace when it is installed and
# says what it saw for each way (fsync calls and the sizes of the writes to the destination);
# a conversion that did not sync would be compared unfairly, and the line says so.
#
# Whole-process times are noisy on a shared machine: the load average is printed before and
# after, and the min and max of the ratios beside their median.
#
# Usage: bench/floor_ratio.sh [path/to/slvconv]
# Environment: PAIRS (7), WORKDIR (a temporary folder beside the build; it must be on the disk
# being measured, not in memory), ONLY (a regular expression of labels to run, e.g. "^3 "),
# WAYS (a regular expression of the ways: "menu|utf8|dos"), XLSX (1: the workbook rows too),
# KEEP (a folder: the sheets are left there, for comparing outputs).
set -euo pipefail
bin=$(realpath "${1:-build/app/console/slvconv}")
pairs=${PAIRS:-7}
only=${ONLY:-.}
ways=${WAYS:-.}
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

python3 - <<'PYTHON'
import random
import struct

rng = random.Random(17)

def number_text(k):
    # 1 to 15 significant digits, integers and fractions, both signs; no two alike (k is in it).
    digits = 1 + k % 15
    scale = k % 7 - 3
    v = (k * 7919 + rng.randrange(10 ** 6)) % (10 ** digits) or k + 1
    s = str(v)
    if 0 < scale < len(s):
        s = s[:-scale] + "." + s[-scale:]
    elif scale < 0:
        s = s + "." + str(k % 97)
    return ("-" if k % 5 == 1 else "") + s

words = ["Concei\u00e7\u00e3o", "a\u00e7\u00e3o", "S\u00e3o Paulo", "Jo\u00e3o", "m\u00eas", "cr\u00e9dito",
         "d\u00e9bito", "sal\u00e1rio", "f\u00e9rias", "or\u00e7amento", "comiss\u00e3o", "ver\u00e3o",
         "\u00c1gua", "ra\u00edzes", "caf\u00e9", "avi\u00e3o", "l\u00e2mpada", "p\u00e3o", "Bel\u00e9m",
         "Goi\u00e1s", "Maranh\u00e3o", "Paran\u00e1", "n\u00ba", "\u00f3culos"]

with open("numbers.csv", "w", encoding="ascii", newline="") as f:
    k = 0
    for r in range(2048):
        f.write(",".join(number_text(k + c) for c in range(256)) + "\r\n")
        k += 256
with open("texts.csv", "w", encoding="utf-8", newline="") as f:
    k = 0
    for r in range(2048):
        fields = []
        for c in range(256):
            k += 1
            if c % 8 == 7:
                fields.append(number_text(k))
            else:
                w = words[(k * 7 + r) % len(words)]
                t = "%s %d %s" % (w, k, words[(k // 3) % len(words)]) if k % 3 else "%s %d" % (w, r)
                fields.append('"' + t + '"')
        f.write(",".join(fields) + "\r\n")

# Worksheets (release 1) of 2048 x 256 cells.
def lotus_header():
    return bytearray(b"\0\0\2\0\4\4")

def distinct_worksheet(name):
    b = lotus_header()
    for row in range(2048):
        for column in range(256):
            k = row * 256 + column
            v = (k + 2) ** 0.5 * 10.0 ** (k % 11 - 4) * (-1 if k % 9 == 4 else 1)
            b += struct.pack("<HHBHHd", 14, 13, 2, column, row, v)
    b += b"\1\0\0\0"
    open(name, "wb").write(b)

def ref(column, row, dc, dr):
    # Relative to the cell (column, row), as the worksheet keeps it: bit 15 and 14 bits of offset.
    return struct.pack("<HH", 0x8000 | (dc & 0x0FFF), 0x8000 | (dr & 0x0FFF))

def const(v):
    return b"\x00" + struct.pack("<d", v)

def formula_items(shape, column, row, k):
    # The references stay inside the sheet: left (dc < 0) only from column 4, above from row 4.
    dc = -1 - k % 3 if column >= 4 else 1 + k % 3
    dr = -1 - k % 3 if row >= 4 else 1 + k % 3
    a = b"\x01" + ref(column, row, dc, 0)
    up = b"\x01" + ref(column, row, 0, dr)
    rng_ = b"\x02" + ref(column, row, dc, 0) + ref(column, row, dc, dr)
    c1 = const(1 + (k % 1000) / 997.0)
    c2 = const((k % 5003) * 0.25 + 0.125)
    small = b"\x05" + struct.pack("<h", k % 200 - 100)
    if shape == 0:  # A * c + 2
        return a + c1 + b"\x0B" + b"\x05\x02\x00" + b"\x09"
    if shape == 1:  # @ROUND(A * c, 2)
        return a + c1 + b"\x0B" + b"\x05" + struct.pack("<h", k % 4) + b"\x3F"
    if shape == 2:  # @SUM(range) / c
        return rng_ + b"\x50\x01" + c2 + b"\x0C"
    if shape == 3:  # (A - c) * up
        return a + c2 + b"\x0A" + b"\x04" + up + b"\x0B"
    if shape == 4:  # @IF(A > c, up, c)
        return a + c2 + b"\x13" + up + c1 + b"\x3B"
    if shape == 5:  # @ROUND(@AVG(range), n)
        return rng_ + b"\x51\x01" + b"\x05" + struct.pack("<h", k % 3) + b"\x3F"
    if shape == 6:  # @ABS(A) + @INT(up / c)
        return a + b"\x21" + up + c2 + b"\x0C" + b"\x22" + b"\x09"
    if shape == 7:  # @SQRT(A ^ 2 + c)
        return a + b"\x05\x02\x00" + b"\x0D" + c2 + b"\x09" + b"\x23"
    if shape == 8:  # @MAX(range) - @MIN(range) + integer
        return rng_ + b"\x54\x01" + rng_ + b"\x53\x01" + b"\x0A" + small + b"\x09"
    return a + up + b"\x09" + c1 + b"\x0B" + b"\x08"  # -((A + up) * c)

def formula_worksheet(name):
    b = lotus_header()
    for row in range(2048):
        for column in range(256):
            k = row * 256 + column
            items = formula_items(k % 10, column, row, k) + b"\x03"
            v = (k + 3) ** 0.5 * 17.0 ** (k % 7 - 3)
            b += struct.pack("<HHBHHdH", 16, 15 + len(items), 0xFF, column, row, v, len(items)) + items
    b += b"\1\0\0\0"
    open(name, "wb").write(b)

distinct_worksheet("distinct.wks")
formula_worksheet("formulas.wks")

# The older edition: 128,000 cells on 64 columns.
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

def name(column, row):
    return "%s%d" % (chr(64 + column) if column <= 26 else chr(64 + (column - 1) // 26) + chr(65 + (column - 1) % 26), row)

def old_formula(shape, column, row, i):
    c = lambda n: name(1 + (column + n) % 64, 1 + (row + n * 7) % 2000)
    k1 = "%d.%d" % (1 + i % 97, i % 1000)
    k2 = ".%d" % (1 + i % 9973)
    return [
        "@SOM(%s.%s)*%s+%s^2" % (c(1), name(1 + (column + 1) % 64, 1 + (row + 20) % 2000), k1, c(2)),
        "@SE(%s>%s,@MEDIA(%s.%s),-%s)" % (c(3), k2, c(4), name(1 + (column + 4) % 64, 1 + (row + 9) % 2000), k1),
        "(%s+%s+%s)/%d-@ABS(%s)" % (c(1), c(2), c(3), 2 + i % 13, c(5)),
        "@E(%s>%s,@OU(%s<%s,%s=%d))" % (c(2), k2, c(3), k1, c(6), i % 50),
        "@MAX(%s.%s)-@MIN(%s.%s)" % (c(1), c(9), c(2), c(8)),
        "@RAIZ(%s^2+%s^2)*%s" % (c(4), c(7), k2),
        "@LOCAL(%s.%s,%s)+@INT(%s/%d)" % (c(1), c(11), c(3), c(5), 3 + i % 17),
        "%s*%s+%s*%s-%s" % (c(2), k1, c(3), k2, c(9)),
    ][shape].encode()

def old_sheet(name_, cells):
    out = bytearray(907)
    for i in range(cells):
        column, row = 1 + i % 64, 1 + i // 64
        digits = "%014d" % ((i * 2654435761) % 10 ** 14)
        digits = str(1 + i % 9) + digits[1:]
        if i % 2 == 0:
            f = old_formula((i // 2) % 8, column, row, i)
            b = body(bytes([0x10, 0, 0]) + value(i % 9 - 3, digits) + bytes([len(f)]) + f)
        elif i % 8 == 1:
            t = b'"Texto %d a\x80c\x88o' % i
            b = body(bytes([0, 0, 0, len(t)]) + t)
        else:
            b = body(bytes([0x10, 0, 0]) + value(i % 7 - 2, digits) + b"\0")
        out += bytes([column]) + struct.pack("<H", row) + b
    out += b"\xff"
    open(name_, "wb").write(out)

old_sheet("mixed.v1", 128000)
PYTHON

# The native sheets and the text sources as the program writes them: for the command line's
# defaults in UTF-8, and in the menu's bytes for the menu and --dos.
for sheet in numbers texts; do
  "$bin" convert -f $sheet.csv $sheet.slv 2>/dev/null
  "$bin" convert -f $sheet.slv $sheet-utf8.csv 2>/dev/null
  "$bin" convert -f $sheet.slv $sheet-utf8.dif 2>/dev/null
  "$bin" convert -f --dos $sheet.slv $sheet-dos.csv 2>/dev/null
  "$bin" convert -f --dos $sheet.slv $sheet-dos.dif 2>/dev/null
  if [ "${XLSX:-0}" = 1 ]; then "$bin" convert -f $sheet.slv $sheet.xlsx 2>/dev/null; fi
  rm -f $sheet.csv
done
if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp ./*.slv ./*.csv ./*.dif ./*.wks ./*.v1 "$KEEP"/; fi

now_us() {  # EPOCHREALTIME without its point: microseconds
  local t=${EPOCHREALTIME/[.,]/}
  echo "$t"
}

# Runs `sh -c "$1"` and prints its wall time in microseconds.
timed() {
  local t0 t1
  t0=$(now_us)
  sh -c "$1" >/dev/null 2>&1
  t1=$(now_us)
  echo $((t1 - t0))
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# What a conversion really does with its destination: fsync calls and write sizes.
syscalls() {  # command, destination
  if ! command -v strace >/dev/null; then
    echo "fsync: not checked (no strace)"
    return
  fi
  rm -f "$2"
  strace -f -e trace=openat,write,fsync,fdatasync -o trace.txt sh -c "$1" >/dev/null 2>&1
  rm -f "$2"
  awk -v dst="$2" '
    /openat\(/ && (index($0, "O_TMPFILE") || index($0, "/." dst ".") || index($0, "\"." dst ".")) { fd = $NF }
    fd != "" && $2 ~ "^write\\(" fd "," { n++; s = $NF + 0; total += s; if (s > big) big = s }
    fd != "" && ($2 ~ "^fsync\\(" fd "\\)" || $2 ~ "^fdatasync\\(" fd "\\)") { syncs++ }
    END { printf "fsync of destination: %s (%d); %d writes, largest %d bytes, mean %d\n",
          syncs ? "yes" : "NO, the comparison is unfair", syncs, n, big, n ? total / n : 0 }' trace.txt
  rm -f trace.txt
}

ms() { awk '{ printf "%.1f", $1 / 1000 }'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $pairs pairs; $bin"
printf '%-24s %-5s %7s %7s %8s %8s %6s %6s %6s %8s\n' conversion way src_MB dst_MB conv_ms floor_ms ratio min max vs_menu
# option, sheet, source extension, destination extension, --from of the command line
cases=("1 numbers slv csv -" "1 texts slv csv -" "2 numbers slv dif -" "2 texts slv dif -"
       "3 numbers csv slv -" "3 texts csv slv -" "4 numbers dif slv -" "4 texts dif slv -"
       "5 distinct wks slv -" "5 formulas wks slv -" "6 mixed v1 slv slv1")
if [ "${XLSX:-0}" = 1 ]; then cases+=("- numbers slv xlsx -" "- texts slv xlsx -" "- numbers xlsx slv -" "- texts xlsx slv -"); fi
for case in "${cases[@]}"; do
  read -r option sheet from to given <<<"$case"
  label="$option $sheet $from>$to"
  [[ "$label" =~ $only ]] || continue
  way_list=()
  for w in menu utf8 dos; do
    [[ "$w" =~ $ways ]] || continue
    [ "$option" = - ] && [ "$w" != utf8 ] && continue
    way_list+=("$w")
  done
  declare -A convert=() source=() dest=()
  for w in "${way_list[@]}"; do
    src=$sheet.$from
    case "$from" in csv|dif) src=$sheet-$([ "$w" = utf8 ] && echo utf8 || echo dos).$from ;; esac
    dst=out-$w.$to
    source[$w]=$src dest[$w]=$dst
    if [ "$w" = menu ]; then
      convert[$w]="printf '$option$src $dst\n0' | '$bin'"
    else
      flags=""
      [ "$w" = dos ] && flags="--dos"
      [ "$given" != - ] && flags="$flags --from $given --to $to"
      convert[$w]="'$bin' convert $flags $src $dst"
    fi
    rm -f "$dst"
    sh -c "${convert[$w]}" >/dev/null 2>&1  # a first run, untimed: the destination the floor copies
    [ -f "$dst" ] || { echo "$label $w: no destination ($dst)" >&2; exit 1; }
    cp "$dst" "reference-$w"
  done
  declare -A conv_times=() floor_times=() ratios=()
  for ((i = 0; i < pairs; i++)); do
    for w in "${way_list[@]}"; do
      rm -f "${dest[$w]}" copy
      cat "${source[$w]}" >/dev/null
      sync
      c=$(timed "${convert[$w]}")
      cmp -s "${dest[$w]}" "reference-$w" || { echo "$label $w: the output changed between runs" >&2; exit 1; }
      sync
      f=$(timed "cat ${source[$w]} > /dev/null; dd if=${dest[$w]} of=copy bs=1M conv=fsync status=none")
      conv_times[$w]+="$c " floor_times[$w]+="$f "
      ratios[$w]+="$(awk -v c="$c" -v f="$f" 'BEGIN { printf "%.3f", c / f }') "
    done
  done
  menu_ms=""
  for w in "${way_list[@]}"; do
    conv_ms=$(tr ' ' '\n' <<<"${conv_times[$w]}" | grep . | median | ms)
    [ "$w" = menu ] && menu_ms=$conv_ms
    vs=-
    [ "$w" != menu ] && [ -n "$menu_ms" ] && vs=$(awk -v c="$conv_ms" -v m="$menu_ms" 'BEGIN { printf "%.3f", c / m }')
    r=$(tr ' ' '\n' <<<"${ratios[$w]}" | grep . | sort -g)
    printf '%-24s %-5s %7.2f %7.2f %8s %8s %6.2f %6.2f %6.2f %8s\n' "$label" "$w" \
      "$(awk -v s="$(stat -c %s "${source[$w]}")" 'BEGIN { print s / 1e6 }')" \
      "$(awk -v s="$(stat -c %s "${dest[$w]}")" 'BEGIN { print s / 1e6 }')" \
      "$conv_ms" "$(tr ' ' '\n' <<<"${floor_times[$w]}" | grep . | median | ms)" \
      "$(median <<<"$r")" "$(head -n 1 <<<"$r")" "$(tail -n 1 <<<"$r")" "$vs"
  done
  for w in "${way_list[@]}"; do
    printf '%-24s %-5s %s\n' "" "$w" "$(syscalls "${convert[$w]}" "${dest[$w]}")"
    rm -f "${dest[$w]}" "reference-$w" copy
  done
  unset convert source dest conv_times floor_times ratios
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
