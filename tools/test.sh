#!/usr/bin/env bash
# Builds the whole system with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# (and one short benchmark pass) headless under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
# Let ccache share compiled objects between clones and build folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# -g1: line tables and function names, which is what the sanitizers' stack traces print (file and line of every
# frame, inlined ones included); no variable or type information. It takes about a quarter off each test source's
# compile and makes the objects several times smaller, so the links are quicker too. For a debugger session,
# configure a folder of your own with -g.
# QUILLON_UNITY_BUILD: our sources compile in batches, each parsing JUCE's headers once (CMakeLists.txt says why).
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DQUILLON_SANITIZE=ON \
    -DQUILLON_UNITY_BUILD=ON
cmake --build build/test --parallel "${QUILLON_JOBS:-$(nproc)}"
# Without -noreset, Xvfb resets whenever its last client leaves, forgets what earlier test processes made
# (window-manager atoms) and refuses connections while it resets.
xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" \
    ctest --test-dir build/test --output-on-failure --parallel "${QUILLON_JOBS:-$(nproc)}" --timeout 600
# The fuzz targets build with clang, a second compiler that catches what the first lets through, and each runs
# its committed seeds once.
tools/fuzz.sh --seeds
