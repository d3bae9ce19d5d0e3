#!/usr/bin/env bash
# Runs the processBlock benchmark of an older commit and of this tree interleaved on one
# pinned core and prints, per case, the ratio of their real-time factors taken within each
# round (new / old; above 1 is faster now). Both are built with this tree's benchmark source,
# so they measure the same cases.
#
#   bench/compare-with.sh <commit> [rounds] [filter]
#
# The filter is a regular expression on the name after the circuit, e.g. '48k/512/drive0.5$'.
#
# Environment: SORVEX_COMPARE_DIR (where the old commit is built; kept between runs, so a
# second comparison rebuilds only the benchmark), SORVEX_BUILD_DIR (this tree's build, default
# build), SORVEX_CPU (the core to pin to, default 2), SORVEX_JOBS (compile jobs, default 3),
# SORVEX_MIN_TIME (seconds per case and run, default 0.1).
set -euo pipefail
cd "$(dirname "$0")/.."

commit=$(git rev-parse --verify "${1:?usage: $0 <commit> [rounds] [filter]}^{commit}")
rounds=${2:-3}
filter=${3:-.}
old_dir=${SORVEX_COMPARE_DIR:-/tmp/sorvex-compare-${commit:0:10}}
new_build=${SORVEX_BUILD_DIR:-build}
cpu=${SORVEX_CPU:-2}
jobs=${SORVEX_JOBS:-3}
min_time=${SORVEX_MIN_TIME:-0.1}

# The old tree, with this tree's benchmark in place of its own.
mkdir -p "$old_dir/src"
git archive "$commit" | tar -x -C "$old_dir/src"
rm -rf "$old_dir/src/bench"
cp -r bench "$old_dir/src/bench"
cmake -S "$old_dir/src" -B "$old_dir/build" -DCMAKE_BUILD_TYPE=Release \
      -DSORVEX_BUILD_TESTS=OFF -DSORVEX_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$old_dir/build" --target sorvex_bench --parallel "$jobs" >/dev/null
cmake --build "$new_build" --target sorvex_bench --parallel "$jobs" >/dev/null

# Copies, so a rebuild during the run cannot swap a binary under it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$old_dir/build/bench/sorvex_bench" "$work/old"
cp "$new_build/bench/sorvex_bench" "$work/new"

run() # binary, exact case name, output file
{
    taskset -c "$cpu" "$1" --benchmark_filter="^$2\$" --benchmark_min_time="$min_time" \
        --benchmark_format=json >"$3" 2>/dev/null
}

mapfile -t cases < <("$work/new" --benchmark_list_tests --benchmark_filter="^BM_ProcessBlock/[^/]+/.*(${filter})")

# Case by case, old and new back to back (new first in odd rounds), so the two sides of a
# ratio are never more than a second apart.
for ((round = 0; round < rounds; ++round)); do
    if ((round % 2 == 0)); then order=(old new); else order=(new old); fi
    for index in "${!cases[@]}"; do
        for side in "${order[@]}"; do
            run "$work/$side" "${cases[$index]}" "$work/$side-$round-$index.json"
        done
    done
    echo "round $((round + 1)) of $rounds done" >&2
done

python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys, glob, os
work, rounds = sys.argv[1], int(sys.argv[2])

def factors(side, r):
    out = {}
    for path in glob.glob(os.path.join(work, f"{side}-{r}-*.json")):
        for b in json.load(open(path))["benchmarks"]:
            out[b["name"]] = b["realtime"]
    return out

ratios = {}
for r in range(rounds):
    old, new = factors("old", r), factors("new", r)
    for name in new:
        if name in old:
            ratios.setdefault(name, []).append(new[name] / old[name])

print(f"{'case':<52} {'median':>7} {'min':>7} {'max':>7}   (new / old real-time factor, same round)")
for name in sorted(ratios, key=lambda n: n.split("/")[1:]):
    values = ratios[name]
    print(f"{name:<52} {statistics.median(values):7.2f} {min(values):7.2f} {max(values):7.2f}")
PY
