#!/usr/bin/env bash
# Installs what is missing, builds the standalone application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${SORVEX_BUILD_DIR:-build}

bash scripts/install-deps.sh
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DSORVEX_BUILD_TESTS=OFF -DSORVEX_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --target Sorvex_Standalone --parallel "$(nproc)"

exec "$build_dir/Sorvex_artefacts/Release/Standalone/Quorvane Sorvex"
