#!/bin/bash
# Trees: slvconv convert -r over a tree of 10,000 small sheets in 100 folders, with every core
# against one (-j 1); and over a tree of 100 full sheets (2048 rows by 256 columns, in 10
# folders) against what the disk needs for the same bytes. Each figure is the median of
# several runs, the runs of the two sides alternating, the destination tree absent and the
# disk's dirty pages written out (sync) before each run, the sources in the page cache.
#
# The floor of the full sheets: reading every source (cat > /dev/null) and then giving as many
# new files of the destinations' own sizes to the file system as slvconv does it (a file
# without a name, one write, fsync, link to its name), by as many threads as slvconv uses
# (build-bench/bench/folder_floor, built with -DSLVCONV_BENCH=ON); and, beside it, the floor of
# bench/floor_ratio.sh for each file one after another (cat SRC > /dev/null; dd ... conv=fsync),
# summed.
#
# Usage: bench/tree_speed.sh [path/to/slvconv] [work folder] [runs]
# The work folder must be on the disk being measured, not in memory.
set -euo pipefail
bin=$(realpath "${1:-build/app/console/slvconv}")
. "$(dirname "$(realpath "$0")")/sheets.sh"
base=${2:-$(dirname "$bin")}
runs=${3:-5}
cores=$(nproc)
work=$(mktemp -d "$base/tree_speed.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ "$(stat -f -c %T .)" = tmpfs ]; then
  echo "warning: $work is in memory (tmpfs): fsync costs nothing there" >&2
fi

make_sheets "$bin"
python3 - <<'PYTHON'
import os, shutil
for d in range(100):
    os.makedirs(f"small/d{d:02}")
    for i in range(100):
        shutil.copyfile("small.slv", f"small/d{d:02}/s{i:03}.slv")
for d in range(10):
    os.makedirs(f"full/d{d}")
    for i in range(10):
        shutil.copyfile("full.slv", f"full/d{d}/f{i}.slv")
PYTHON

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
now_us() { local t=${EPOCHREALTIME/[.,]/}; echo "$t"; }
seconds() { awk -v d=$(($2 - $1)) 'BEGIN { printf "%.3f", d / 1e6 }'; }

# Seconds of one run of convert -r over $1 with -j $2 to $3.
one_run() {
  local t0 t1
  rm -rf out && sync
  cat $(find "$1" -type f) > /dev/null
  t0=$(now_us)
  "$bin" convert -r "$1" -o out --to "$3" -j "$2" 2>/dev/null || echo "slvconv failed" >&2
  t1=$(now_us)
  seconds "$t0" "$t1"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $cores cores; $(stat -f -c %T .) at $work"
printf '%-40s %7s %10s %10s %8s\n' work files "-j 1 s" "-j $cores s" speedup
for to in csv xlsx; do
  t1=() tn=()
  for r in $(seq "$runs"); do
    t1+=("$(one_run small 1 "$to")")
    tn+=("$(one_run small "$cores" "$to")")
  done
  a=$(printf '%s\n' "${t1[@]}" | median)
  b=$(printf '%s\n' "${tn[@]}" | median)
  printf '%-40s %7s %10s %10s %8s\n' "100 folders of small sheets -> $to" 10000 "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", (b > 0) ? a / b : 0 }')"
done

floor_bin=$(dirname "$bin")/../../bench/folder_floor
[ -x "$floor_bin" ] || floor_bin=$(dirname "$bin")/../../build-bench/bench/folder_floor
printf '\n%-40s %7s %10s %10s %8s %10s %8s\n' work files "slvconv s" "floor s" ratio "serial s" ratio
for to in csv xlsx; do
  tc=() tf=() ts=()
  for r in $(seq "$runs"); do
    tc+=("$(one_run full "$cores" "$to")")
    # The floor with as many threads: the sources read, then the destinations' bytes written.
    bytes=$(( $(find out -type f -printf '%s\n' | awk '{ s += $1 } END { print s }') / 100 ))
    rm -rf floor && mkdir floor && sync
    t0=$(now_us)
    cat $(find full -type f) > /dev/null
    if [ -x "$floor_bin" ]; then
      "$floor_bin" floor 100 "$bytes" "$cores" > /dev/null
    else
      find out -type f | xargs -P "$cores" -I{} dd if={} of=floor/x.$RANDOM$RANDOM bs=1M conv=fsync status=none
    fi
    t1=$(now_us)
    tf+=("$(seconds "$t0" "$t1")")
    # One file after another, as bench/floor_ratio.sh does it for one.
    rm -rf floor && mkdir floor && sync
    t0=$(now_us)
    i=0
    for f in $(find out -type f); do
      sh -c "cat full/d0/f0.slv > /dev/null; dd if=$f of=floor/c$i bs=1M conv=fsync status=none"
      i=$((i + 1))
    done
    t1=$(now_us)
    ts+=("$(seconds "$t0" "$t1")")
    rm -rf floor
  done
  c=$(printf '%s\n' "${tc[@]}" | median)
  f=$(printf '%s\n' "${tf[@]}" | median)
  s=$(printf '%s\n' "${ts[@]}" | median)
  printf '%-40s %7s %10s %10s %8s %10s %8s\n' "10 folders of full sheets -> $to" 100 "$c" "$f" \
    "$(awk -v a="$c" -v b="$f" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')" "$s" \
    "$(awk -v a="$c" -v b="$s" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')"
done
