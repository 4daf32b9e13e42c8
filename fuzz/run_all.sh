#!/usr/bin/env bash
# Builds the fuzz preset, replays the saved failing inputs of every fuzzer
# and fuzzes each one for FUZZ_SECONDS (default 20) from its seed corpus.
# Exits non-zero when any fuzzer finds a fault or a saved input fails again.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
seconds=${FUZZ_SECONDS:-20}
bin_dir=build/fuzz/fuzz
work=build/fuzz/work

cmake --preset fuzz || exit 2
cmake --build --preset fuzz || exit 2

fuzzers=()
for f in "$bin_dir"/*; do
  [[ -f $f && -x $f ]] && fuzzers+=("$f")
done
if (( ${#fuzzers[@]} == 0 )); then
  echo "no fuzz targets in $bin_dir" >&2
  exit 2
fi

failed=()
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  seeds=fuzz/corpus/$name
  regressions=fuzz/regressions/$name
  artifacts=$work/$name/artifacts
  corpus=$work/$name/corpus
  mkdir -p "$artifacts" "$corpus"

  # Saved inputs: each is run once and must pass.
  shopt -s nullglob
  saved=("$regressions"/*)
  shopt -u nullglob
  if (( ${#saved[@]} > 0 )); then
    echo "== $name: replaying ${#saved[@]} saved input(s)"
    if ! "$fuzzer" "${saved[@]}"; then
      failed+=("$name (regression)")
    fi
  fi

  # New inputs go to the work corpus; the seeds in the tree stay as they are.
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/")
  [[ -f fuzz/$name.dict ]] && args+=(-dict="fuzz/$name.dict")
  dirs=("$corpus")
  [[ -d $seeds ]] && dirs+=("$seeds")
  echo "== $name: fuzzing for ${seconds}s"
  # The fuzzer's progress lines go to a log; its summary, and on a finding
  # the end of the log, are shown.
  log=$work/$name/fuzz.log
  if "$fuzzer" "${args[@]}" "${dirs[@]}" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$log" || true
  else
    failed+=("$name")
    tail -n 60 "$log" >&2
    echo "== $name: failing input saved under $artifacts/; copy it to $regressions/ to keep it" >&2
  fi
done

if (( ${#failed[@]} > 0 )); then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "all ${#fuzzers[@]} fuzz target(s) passed"
