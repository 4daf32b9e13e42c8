#!/usr/bin/env bash
# The line coverage of the fuzz corpora per source file: builds the fuzz
# targets with clang's source-based coverage (build/fuzz-coverage), runs each
# over its seeds and, when they are there, the corpus of the last fuzzing
# (build/fuzz/work/<name>/corpus, or the folders given in FUZZ_CORPORA, one
# <name>/ per target inside), and prints `llvm-cov report` for src/.
# Also lists the files of src/ that no target links.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
build=build/fuzz-coverage
profiles=$build/profiles
command -v llvm-profdata >/dev/null && command -v llvm-cov >/dev/null || {
  echo "coverage: llvm-profdata and llvm-cov are needed (tools/install-deps)" >&2
  exit 2
}

flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DDORVAN_FUZZ=ON -DDORVAN_TESTS=OFF -DDORVAN_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null || exit 2
cmake --build "$build" -j "${FUZZ_JOBS:-2}" || exit 2

rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
for fuzzer in "$build"/fuzz/*; do
  [[ -f $fuzzer && -x $fuzzer ]] || continue
  name=$(basename "$fuzzer")
  dirs=()
  for d in "fuzz/corpus/$name" "fuzz/corpus/${name}_long" "build/fuzz/work/$name/corpus"; do
    [[ -d $d ]] && dirs+=("$d")
  done
  for extra in ${FUZZ_CORPORA:-}; do
    [[ -d $extra/$name ]] && dirs+=("$extra/$name")
  done
  (( ${#dirs[@]} > 0 )) || continue
  LLVM_PROFILE_FILE="$profiles/$name.profraw" "$fuzzer" -runs=0 -max_len=262144 "${dirs[@]}" >/dev/null 2>&1
  objects+=(-object "$fuzzer")
done
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata" || exit 2
llvm-cov report "${objects[@]:1}" -instr-profile="$profiles/all.profdata" "$root/src"

echo
echo "files of src/ linked into no target:"
llvm-cov report "${objects[@]:1}" -instr-profile="$profiles/all.profdata" "$root/src" 2>/dev/null |
  awk 'NR > 2 && $1 ~ /\// {print $1}' | sed "s|^$root/||; s|^/*||" | sort -u >"$profiles/linked"
find src -name '*.cpp' | sort | while read -r f; do
  grep -q "${f#src/}$" "$profiles/linked" || echo "  $f"
done
