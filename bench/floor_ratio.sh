#!/bin/bash
# Whole-process speed of each conversion of the menu against what the disk needs for the same
# bytes. For options 1 to 4, on a full sheet of numbers (2048 rows by 256 columns) and on one
# mostly of texts, it runs side by side, in 7 alternating pairs:
#   conversion: printf '3SRC DST\n0' | slvconv       (the menu driven from standard input)
#   floor:      cat SRC > /dev/null; dd if=DST of=COPY bs=1M conv=fsync
# and prints the median of the ratios conversion / floor. Both commands are started the same way
# (sh -c "..." from this script, timed from fork to exit), with the source already in the page
# cache, the destination (or copy) absent and the disk's dirty pages written out (sync) before
# each of them, so that neither waits for the other's writes.
#
# The floor ends with an fsync of its copy. The conversion's own run does too: the menu writes
# its destination to a temporary file that is synced before it is renamed into place, so the
# conversion's time includes that fsync, as the floor's does. The script checks this with
# strace when it is installed and says what it saw (fsync calls and the sizes of the writes to
# the destination); a conversion that did not sync would be compared unfairly, and the line
# says so. (The program's file sink also asks the kernel to start writing each block out as
# soon as it is written, so that its final fsync waits for the last blocks only; dd does not.)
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
    /openat\(/ && index($0, "/." dst ".") { fd = $NF }
    fd != "" && $2 ~ "^write\\(" fd "," { n++; s = $NF + 0; total += s; if (s > big) big = s }
    fd != "" && ($2 ~ "^fsync\\(" fd "\\)" || $2 ~ "^fdatasync\\(" fd "\\)") { syncs++ }
    END { printf "fsync of destination: %s (%d); %d writes, largest %d bytes, mean %d\n",
          syncs ? "yes" : "NO, the comparison is unfair", syncs, n, big, n ? total / n : 0 }' trace.txt
  rm -f trace.txt
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $pairs pairs; $bin"
printf '%-22s %8s %8s %9s %9s %7s %7s %7s\n' conversion src_MB dst_MB conv_ms floor_ms ratio min max
for case in "1 numbers.slv n1.csv" "1 texts.slv t1.csv" "2 numbers.slv n2.dif" "2 texts.slv t2.dif" \
            "3 numbers.csv n3.slv" "3 texts.csv t3.slv" "4 numbers.dif n4.slv" "4 texts.dif t4.slv"; do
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
