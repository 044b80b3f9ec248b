#!/bin/bash
# Many files: slvconv convert over a folder of 1,000 small sheets and one of 100 full ones
# (2048 rows by 256 columns), with every core and with one, both ways; and the menu doing the
# same work one file after another in one process. Each figure is the median of several runs,
# the runs of the two thread counts alternating. Peak memory is the whole process's.
# Usage: bench/many_files.sh [path/to/slvconv] [work folder] [runs]
# The work folder decides the file system: the default is one under /tmp; give one on tmpfs
# (/dev/shm) to leave out the disk, whose flush of each destination can be the limit.
set -euo pipefail
bin=$(realpath "${1:-build/app/console/slvconv}")
. "$(dirname "$(realpath "$0")")/sheets.sh"
base=${2:-/tmp}
runs=${3:-5}
cores=$(nproc)
work=$(mktemp -d "$base/many_files.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

make_sheets "$bin"
mkdir small_slv full_slv small_csv full_csv
for i in $(seq -w 0 999); do cp small.slv small_slv/s$i.slv; cp small.csv small_csv/s$i.csv; done
for i in $(seq -w 0 99); do cp full.slv full_slv/f$i.slv; cp full.csv full_csv/f$i.csv; done

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

now_us() { local t=${EPOCHREALTIME/[.,]/}; echo "$t"; }

# label, jobs, then the arguments of convert: prints seconds (to the millisecond) and peak kB.
one_run() {
  local jobs=$1 t0 t1
  shift
  rm -rf out
  t0=$(now_us)
  /usr/bin/time -o time.txt -f '%M' "$bin" convert -j "$jobs" -o out "$@" 2>/dev/null || true
  t1=$(now_us)
  echo "$(awk -v d=$((t1 - t0)) 'BEGIN { printf "%.3f", d / 1e6 }') $(tail -n 1 time.txt)"
}

printf '%-34s %8s %9s %9s %8s %11s %11s\n' work files "1 core s" "$cores cores s" speedup "1 core kB" "$cores cores kB"
for set in small_slv:csv full_slv:csv small_csv:slv full_csv:slv; do
  folder=${set%%:*}
  to=${set##*:}
  files=("$folder"/*)
  t1=() tn=() m1=() mn=()
  for r in $(seq "$runs"); do
    read -r s k < <(one_run 1 --to "$to" "${files[@]}")
    t1+=("$s") m1+=("$k")
    read -r s k < <(one_run "$cores" --to "$to" "${files[@]}")
    tn+=("$s") mn+=("$k")
  done
  a=$(printf '%s\n' "${t1[@]}" | median)
  b=$(printf '%s\n' "${tn[@]}" | median)
  ka=$(printf '%s\n' "${m1[@]}" | median)
  kb=$(printf '%s\n' "${mn[@]}" | median)
  printf '%-34s %8s %9s %9s %8s %11s %11s\n' "$folder -> $to" "${#files[@]}" "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", (b > 0) ? a / b : 0 }')" "$ka" "$kb"
done

# What the file system itself allows: as many new files in one folder, of a small sheet's bytes
# and of a full one's, each written, synced and linked to its name as slvconv does it, by one
# thread and by $cores (bench/folder_floor.cc, built beside slvconv with -DSLVCONV_BENCH=ON).
# The kernel makes the names of one folder one at a time and the disk writes at its own pace,
# so these speedups bound those of the conversions.
floor_bin=$(dirname "$bin")/../../bench/folder_floor
if [ -x "$floor_bin" ]; then
  for set in 1000:small_slv/s000.slv 100:full_slv/f00.slv; do
    count=${set%%:*}
    bytes=$(stat -c %s "${set#*:}")
    f1=() fn=()
    for r in $(seq "$runs"); do
      rm -rf floor && mkdir floor
      f1+=("$("$floor_bin" floor "$count" "$bytes" 1)")
      rm -rf floor && mkdir floor
      fn+=("$("$floor_bin" floor "$count" "$bytes" "$cores")")
    done
    rm -rf floor
    a=$(printf '%s\n' "${f1[@]}" | median | awk '{ printf "%.3f", $1 / 1000 }')
    b=$(printf '%s\n' "${fn[@]}" | median | awk '{ printf "%.3f", $1 / 1000 }')
    printf '%-34s %8s %9s %9s %8s\n' "file system alone, $bytes bytes" "$count" "$a" "$b" \
      "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", (b > 0) ? a / b : 0 }')"
  done
fi

# The menu: the same conversions typed one after another, in one process.
for set in small_slv:1:CSV full_slv:1:CSV; do
  IFS=: read -r folder key ext <<<"$set"
  script=$(for f in "$folder"/*; do n=$(basename "$f" .slv); echo "$key$f menu_out/$n.$ext"; done; echo 0)
  times=()
  for r in $(seq "$runs"); do
    rm -rf menu_out && mkdir menu_out
    t0=$(now_us)
    /usr/bin/time -o time.txt -f '%M' "$bin" <<<"$script" >/dev/null
    t1=$(now_us)
    k=$(tail -n 1 time.txt)
    times+=("$(awk -v d=$((t1 - t0)) 'BEGIN { printf "%.3f", d / 1e6 }')")
  done
  printf '%-34s %8s %9s %29s\n' "menu: $folder -> csv" "$(ls "$folder" | wc -l)" "$(printf '%s\n' "${times[@]}" | median)" "peak kB $k"
done
