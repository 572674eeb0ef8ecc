#!/usr/bin/env bash
# Builds the Release benchmarks, runs them and prints every peer comparison as a table sorted by ratio
# (ours / peer, timed in the same loop): benchmark, ours ns, peer ns, ratio and goal (from bench/goals.tsv),
# with "ABOVE GOAL" on the rows above their goal. Exits 0 whatever the ratios: the table is a report, not a gate.
# Extra arguments go to quillon_bench (e.g. --benchmark_filter=FilterModels). Set QUILLON_BENCH_CPU to pin the
# run to one core with taskset; the JSON results stay in build/release/bench-results.json.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build-release.sh --target quillon_bench >&2 # the build talks on stderr: stdout is the table

results="$PWD/build/release/bench-results.json"
pin=()
if [[ -n "${QUILLON_BENCH_CPU:-}" ]]; then
    pin=(taskset -c "$QUILLON_BENCH_CPU")
fi
# The benchmarks' own output (and the diagnostics the program prints) goes to the terminal as it comes; the
# table is read from the JSON file.
"${pin[@]}" build/release/bench/quillon_bench --benchmark_out="$results" --benchmark_out_format=json "$@" >&2 || true

echo
# A benchmark that reports the share of one core its callback takes (block_fraction) gets a second row, "<name>
# core": its time against the block's duration, the ratio being that share.
jq -r '.benchmarks[] | select(.run_type != "aggregate" and .ratio != null)
       | ([.name, .ours_ns, .peer_ns, .ratio] | @tsv),
         (select(.block_fraction != null and .block_fraction > 0)
          | [.name + " core", .ours_ns, .ours_ns / .block_fraction, .block_fraction] | @tsv)' "$results" |
    awk -F '\t' -v goals=bench/goals.tsv '
        BEGIN { while ((getline line < goals) > 0) if (line !~ /^#/ && split (line, f, "\t") == 2) goal[f[1]] = f[2] }
        { g = ($1 in goal) ? goal[$1] : ""
          mark = (g != "" && $4 + 0 > g + 0) ? "ABOVE GOAL" : ""
          printf "%s\t%.1f\t%.1f\t" ($4 + 0 < 0.1 ? "%.4f" : "%.2f") "\t%s\t%s\n", $1, $2, $3, $4, g, mark }' |
    sort -t $'\t' -k4,4gr |
    awk -F '\t' 'BEGIN { printf "%-60s %12s %12s %7s %5s\n", "benchmark", "ours ns", "peer ns", "ratio", "goal" }
                 { printf "%-60s %12s %12s %7s %5s  %s\n", $1, $2, $3, $4, $5, $6 }'

# Where the callback's time goes, for the benchmarks that split it by stage (ns per block and share).
split=$(jq -r '.benchmarks[] | select(.run_type != "aggregate" and .split_callback_ns != null)
               | [.name, .split_callback_ns, .split_deck_ns, .split_effects_ns, .split_modulation_ns,
                  .split_metering_ns] | @tsv' "$results")
if [[ -n "$split" ]]; then
    echo
    awk -F '\t' 'BEGIN { printf "%-40s %16s %16s %16s %16s %16s\n", "stage split (ns per block, share)",
                          "framework", "deck+players", "effects", "modulation", "metering" }
                  { total = $2 + $3 + $4 + $5 + $6; if (total <= 0) total = 1
                    printf "%-40s", $1
                    for (i = 2; i <= 6; ++i) printf " %9.0f %5.1f%%", $i, 100 * $i / total
                    printf "\n" }' <<<"$split"
fi
exit 0
