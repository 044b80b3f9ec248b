#!/bin/bash
# Whole-process figures of the XLSX export: time and peak memory for a full sheet (2048 rows by
# 256 columns) of numbers and one of formulas, against a small sheet, so that memory that grows
# with the sheet shows; and, in the same run, LibreOffice's own time for turning the same data,
# as delimited text, into XLSX (its start-up measured apart on a one-line file).
# Usage: bench/xlsx_whole_process.sh [build folder]
set -euo pipefail
build=$(realpath "${1:-build}")
driver=$build/tests/xlsx/xlsx_driver
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$driver" full numbers numbers.SLV
"$driver" full formulas formulas.SLV
"$driver" sample small.SLV small.expected

# The same cells as delimited text: the numbers, and the formulas in the workbook's language.
awk 'function name(c) { return (c > 26 ? sprintf("%c", 64 + int((c - 1) / 26)) : "") sprintf("%c", 65 + (c - 1) % 26) }
BEGIN {
  for (r = 1; r <= 2048; r++) {
    line = ""; fline = "";
    for (c = 1; c <= 256; c++) {
      v = r * 0.5 + c;
      line = line (c > 1 ? "," : "") v;
      if (c == 1) f = v; else if (c % 4 == 0) f = "\"=SUM(A" r ":" name(c - 1) r ")*2\""; else f = "=" name(c - 1) r "+" r;
      fline = fline (c > 1 ? "," : "") f;
    }
    print line > "numbers.csv"; print fline > "formulas.csv";
  }
  print "1,2,3" > "small.csv";
}'

printf '%-34s %10s %8s %12s\n' conversion input_kB seconds peak_RSS_kB
for sheet in small numbers formulas; do
  read -r secs rss < <({ /usr/bin/time -f '%e %M' "$driver" convert $sheet.SLV $sheet.xlsx >/dev/null; } 2>&1 | tail -n 1)
  printf '%-34s %10d %8s %12s\n' "slvconv $sheet.SLV -> xlsx" $(( $(stat -c %s $sheet.SLV) / 1024 )) "$secs" "$rss"
done
if command -v soffice >/dev/null; then
  profile="file://$work/profile"
  soffice -env:UserInstallation="$profile" --headless --convert-to xlsx --outdir lo small.csv >/dev/null 2>&1
  for sheet in small numbers formulas; do
    /usr/bin/time -o time.txt -f '%e %M' soffice -env:UserInstallation="$profile" --headless \
      --convert-to xlsx --outdir lo $sheet.csv >/dev/null 2>&1
    read -r secs rss < time.txt
    printf '%-34s %10d %8s %12s\n' "soffice $sheet.csv -> xlsx" $(( $(stat -c %s $sheet.csv) / 1024 )) "$secs" "$rss"
  done
fi
