# Sourced by the whole-process benchmarks: make_sheets BIN writes, in the current folder, a full
# sheet (2048 rows by 256 columns of numbers) and a small one (20 rows by 8 columns, half of them
# accented texts), each as full.csv and small.csv and converted by BIN to full.slv and small.slv.
make_sheets() {
  awk 'BEGIN {
    split("12345.678 -0.5 7 0.015625 -98765.4321 3E5", n, " ");
    for (r = 1; r <= 2048; r++) {
      line = "";
      for (c = 1; c <= 256; c++) line = line (c > 1 ? "," : "") n[(r + c) % 6 + 1];
      printf "%s\r\n", line > "full.csv";
    }
    for (r = 1; r <= 20; r++) {
      line = "";
      for (c = 1; c <= 8; c++) line = line (c > 1 ? "," : "") (c % 2 ? "\"Situa\303\247\303\243o " r "\"" : n[(r + c) % 6 + 1]);
      printf "%s\r\n", line > "small.csv";
    }
  }'
  "$1" convert small.csv small.slv 2>/dev/null
  "$1" convert full.csv full.slv 2>/dev/null
}
