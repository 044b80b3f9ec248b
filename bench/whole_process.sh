#!/bin/bash
# Whole-process figures: time and peak memory of slvconv converting a full sheet (2048 rows by
# 256 columns) both ways, against a one-row sheet, so that memory that grows with the sheet
# shows. Usage: bench/whole_process.sh [path/to/slvconv]
set -euo pipefail
bin=$(realpath "${1:-build/app/console/slvconv}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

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
  printf "1,2,3\r\n" > "small.csv";
}'

measure() {  # label, script
  local out
  out=$( { /usr/bin/time -f '%e %M' "$bin" <<<"$2" >/dev/null; } 2>&1 | tail -n 1)
  echo "$1 $out"
}

printf '%-28s %10s %8s %10s %12s\n' conversion input_MB seconds MB/s peak_RSS_kB
for sheet in small numbers texts; do
  for dir in in out; do
    if [ $dir = in ]; then src=$sheet.csv; script="3$sheet.csv $sheet.SLV
S
0"; else src=$sheet.SLV; script="1$sheet.SLV back_$sheet.CSV
S
0"; fi
    size=$(stat -c %s "$src")
    read -r _ secs rss < <(measure x "$script")
    mbs=$(awk -v s="$size" -v t="$secs" 'BEGIN { printf "%.0f", (t > 0) ? s / t / 1e6 : 0 }')
    label=$([ $dir = in ] && echo "text -> native" || echo "native -> text")
    printf '%-28s %10.2f %8s %10s %12s\n' "$sheet: $label" "$(awk -v s="$size" 'BEGIN{print s/1e6}')" "$secs" "$mbs" "$rss"
  done
done
