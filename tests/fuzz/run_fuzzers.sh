#!/usr/bin/env bash
# Runs every fuzz target of a fuzzing build (scripts/setup.sh fuzz) for a while, starting from
# its seed corpus. A crash, a leak, a sanitizer report, a broken expectation or a hang fails it.
#
#   tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS] [JOBS] [TARGET...]
#
# The targets are the folders of tests/fuzz/corpus, or those named. New inputs go to BUILD_DIR/fuzz/corpus/<target>
# (the seeds stay as they are), each target's log to BUILD_DIR/fuzz/<target>.log and the input of
# a failure to BUILD_DIR/fuzz/artifacts/.
set -euo pipefail

seeds="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/corpus"
build_dir="$(cd "${1:?usage: run_fuzzers.sh BUILD_DIR [SECONDS] [JOBS]}" && pwd)"
seconds="${2:-30}"
jobs="${3:-1}"
shift $(($# < 3 ? $# : 3))
out="$build_dir/fuzz"
mkdir -p "$out/artifacts"

# One target: its run, then one line of figures from libFuzzer's final report.
run_target() {
  local name="$1" status=passed
  local log="$out/$name.log"
  mkdir -p "$out/corpus/$name"
  local start=$SECONDS
  "$build_dir/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=25 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-" \
    "$out/corpus/$name" "$seeds/$name" >"$log" 2>&1 || status=FAILED
  local last runs
  last="$(grep -E '^#[0-9]+.*cov:' "$log" | tail -n 1 || true)"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  printf '%-22s %-6s %4ss  runs %-10s %s\n' "$name" "$status" "$((SECONDS - start))" \
    "${runs:-?}" "$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' <<<"$last")"
  if [ "$status" = FAILED ]; then
    echo "---- $log (last lines) ----" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
}
export -f run_target
export build_dir out seeds seconds

echo "Fuzzing each target for ${seconds}s, ${jobs} at a time"
failed=0
if [ $# -gt 0 ]; then printf '%s\n' "$@"; else
  find "$seeds" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort
fi | xargs -P "$jobs" -I{} bash -c 'run_target "$1"' _ {} || failed=1
if [ "$failed" -ne 0 ]; then
  echo "run_fuzzers.sh: a fuzz target failed; its input is in $out/artifacts" >&2
  exit 1
fi
