#!/bin/sh
# Builds tests/formula/code_dump.cc against the formula, old-edition and number sources of two
# source trees and compares what they print for a corpus of generated formula texts: the
# compiler's code, fields and errors (also into a small area), the lexer's symbols, the old
# edition's translation and the old number cell made of each text.
# Usage: tests/formula/compare_trees.sh OTHER_TREE [COUNT] [SEED]   (from this tree)
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
other=$(cd "$1" && pwd)
count=${2:-200000}
seed=${3:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build() {  # tree, output
  "${CXX:-g++}" -std=c++20 -O2 -I"$1/src" -o "$2" "$here/tests/formula/code_dump.cc" \
    "$1/src/formula/function_table.cc" "$1/src/formula/lexer.cc" "$1/src/formula/compiler.cc" \
    "$1/src/oldsheet/translate.cc" "$1/src/oldsheet/cell.cc" "$1/src/number/format.cc" \
    $(ls "$1/src/oldsheet/direct.cc" 2>/dev/null)
}
build "$here" "$work/this" &
build "$other" "$work/other" &
python3 "$here/tests/formula/formula_corpus.py" "$work/corpus" "$count" "$seed"
wait
"$work/this" "$work/corpus" >"$work/this.txt"
"$work/other" "$work/corpus" >"$work/other.txt"
if cmp -s "$work/this.txt" "$work/other.txt"; then
  echo "same output for $count texts (seed $seed): $(wc -c <"$work/this.txt") bytes"
else
  echo "the output differs for $count texts (seed $seed):"
  diff "$work/other.txt" "$work/this.txt" | head -n 6 | cut -c1-300
  exit 1
fi
