#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the C++ tests under
# ctest and the page's browser tests under node's test runner.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${SORVEX_BUILD_DIR:-build}
jobs=${SORVEX_JOBS:-$(nproc)}

bash scripts/install-deps.sh
npm ci --no-audit --no-fund

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DSORVEX_BUILD_TESTS=ON -DSORVEX_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" --parallel "$jobs"

status=0
(cd "$build_dir" && ctest --output-on-failure --parallel "$jobs") || status=1
node --test --test-concurrency=2 tests/web/ || status=1
exit $status
