#!/usr/bin/env bash
# Builds the fuzz preset, replays the saved failing inputs of every fuzzer
# and fuzzes each one for FUZZ_SECONDS (default 20) from its seed corpus,
# FUZZ_JOBS (default: the cores, at most 4) at a time.
# Exits non-zero when any fuzzer finds a fault or a saved input fails again.
#
# Each fuzzer is one job, seeded from fuzz/corpus/<name>/ and with its
# dictionary fuzz/<name>.dict when there is one. The trace target runs its
# main job at 8 KiB inputs, where its coverage is the same at a fraction of
# the cost, and the recording of one long command in a short job of its own
# (FUZZ_LONG_SECONDS, default 5) at the lengths that seed needs.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
seconds=${FUZZ_SECONDS:-20}
long_seconds=${FUZZ_LONG_SECONDS:-5}
cores=$(nproc 2>/dev/null || echo 1)
jobs=${FUZZ_JOBS:-$(( cores < 4 ? cores : 4 ))}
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

# The jobs: name, fuzzer, seed corpus, seconds, extra arguments.
job_names=() job_fuzzers=() job_seeds=() job_seconds=() job_args=()
add_job() {
  job_names+=("$1") job_fuzzers+=("$2") job_seeds+=("$3") job_seconds+=("$4") job_args+=("${5:-}")
}
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  if [[ $name == trace_fuzz ]]; then
    add_job "$name" "$fuzzer" "fuzz/corpus/$name" "$seconds" "-max_len=8192"
    add_job "${name}_long" "$fuzzer" "fuzz/corpus/${name}_long" "$long_seconds" "-max_len=262144"
  else
    add_job "$name" "$fuzzer" "fuzz/corpus/$name" "$seconds"
  fi
done

# One job: the saved inputs once, then fuzzing; its verdict in its folder.
run_job() {
  local name=$1 fuzzer=$2 seeds=$3 secs=$4 extra=$5
  local base
  base=$(basename "$fuzzer")
  local dir=$work/$name
  local regressions=fuzz/regressions/$base
  mkdir -p "$dir/artifacts" "$dir/corpus"
  rm -f "$dir/verdict"
  {
    # Saved inputs: each is run once and must pass.
    shopt -s nullglob
    local saved=("$regressions"/*)
    shopt -u nullglob
    if [[ $name == "$base" ]] && (( ${#saved[@]} > 0 )); then
      echo "== $name: replaying ${#saved[@]} saved input(s)"
      if ! "$fuzzer" "${saved[@]}" >"$dir/regressions.log" 2>&1; then
        echo "regression" >>"$dir/verdict"
        tail -n 60 "$dir/regressions.log"
      fi
    fi
    # New inputs go to the work corpus; the seeds in the tree stay as they are.
    local args=(-max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                -artifact_prefix="$dir/artifacts/")
    [[ -n $extra ]] && args+=("$extra")
    [[ -f fuzz/$base.dict ]] && args+=(-dict="fuzz/$base.dict")
    local dirs=("$dir/corpus")
    [[ -d $seeds ]] && dirs+=("$seeds")
    echo "== $name: fuzzing for ${secs}s"
    # The fuzzer's progress lines go to a log; its summary, and on a
    # finding the end of the log, are shown.
    if "$fuzzer" "${args[@]}" "${dirs[@]}" >"$dir/fuzz.log" 2>&1; then
      grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$dir/fuzz.log" || true
    else
      echo "fuzzing" >>"$dir/verdict"
      tail -n 60 "$dir/fuzz.log"
      echo "== $name: failing input saved under $dir/artifacts/; copy it to $regressions/ to keep it"
    fi
  } >"$dir/report" 2>&1
}

running=0
for i in "${!job_names[@]}"; do
  if (( running >= jobs )); then
    wait -n
    running=$((running - 1))
  fi
  run_job "${job_names[$i]}" "${job_fuzzers[$i]}" "${job_seeds[$i]}" "${job_seconds[$i]}" "${job_args[$i]}" &
  running=$((running + 1))
done
wait

# The reports, in job order; the failures named at the end.
failed=()
for name in "${job_names[@]}"; do
  cat "$work/$name/report"
  if [[ -s $work/$name/verdict ]]; then
    while read -r what; do
      if [[ $what == regression ]]; then failed+=("$name (regression)"); else failed+=("$name"); fi
    done <"$work/$name/verdict"
  fi
done

if (( ${#failed[@]} > 0 )); then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "all ${#job_names[@]} fuzz job(s) of ${#fuzzers[@]} target(s) passed"
