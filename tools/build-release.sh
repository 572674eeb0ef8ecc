#!/usr/bin/env bash
# Configures and builds the Release configuration (standalone program, VST3 plug-in and benchmarks) in
# build/release. Used by run.sh and bench.sh; extra arguments go to the build (e.g. --target quillon_bench).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
# Let ccache share compiled objects between clones and build folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=ON
cmake --build build/release --parallel "${QUILLON_JOBS:-$(nproc)}" "$@"
