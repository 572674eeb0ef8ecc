#!/usr/bin/env bash
# Builds the Release configuration (standalone program and VST3 plug-in) and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
# Let ccache share compiled objects between clones and build folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=ON
cmake --build build/release --parallel "$(nproc)"
exec build/release/Quillon_artefacts/Release/Standalone/Quillon "$@"
