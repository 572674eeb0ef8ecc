#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (build/fuzz) and runs each one for the given number of
# seconds (default 60). Each target's corpus grows outside the repository, in $QUILLON_FUZZ_DIR/corpus/<target>
# (default ~/.cache/quillon-fuzz), starting from the committed seeds; crashing inputs are written to
# $QUILLON_FUZZ_DIR/findings/<target>/. Usage: tools/fuzz.sh [seconds|--seeds] [target...]
# With --seeds each target only runs the committed seeds once (no mutation, nothing written): the test run uses it
# so that a change the fuzz build's compiler rejects, or a target that fails on its own seeds, shows at once.
#
# Our sources compile in batches (unity build), as in the test build, and the executables link with lld: a cold
# build of all the targets on two cores takes under 8 minutes where it took 23 source by source. -g1 still gives a
# crash's stack trace its files and lines.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
seeds_only=0
[[ "$seconds" == "--seeds" ]] && seeds_only=1
tools/setup.sh

# clang and its sanitizer and fuzzer runtimes are needed here only, not by the test build.
fuzz_packages=(clang libclang-rt-14-dev lld)
missing=()
for p in "${fuzz_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(state preset valuetree json webreply midi audiofile libraryindex impulseresponse signinrequest)
fi

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DQUILLON_UNITY_BUILD=ON \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DQUILLON_FUZZ=ON -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF
cmake --build build/fuzz --parallel "${QUILLON_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

work="${QUILLON_FUZZ_DIR:-$HOME/.cache/quillon-fuzz}"
status=0
for target in "${targets[@]}"; do
    if ((seeds_only)); then
        echo "== $target (seeds)"
        ASAN_OPTIONS="detect_leaks=0:detect_odr_violation=0:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
            xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" \
            "build/fuzz/tests/fuzz/fuzz_$target" -runs=0 -timeout=600 -rss_limit_mb=4096 "tests/fuzz/corpus/$target" || status=1
        continue
    fi
    mkdir -p "$work/corpus/$target" "$work/findings/$target"
    echo "== $target (${seconds} s)"
    ASAN_OPTIONS="detect_leaks=0:detect_odr_violation=0:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" \
        "build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$work/findings/$target/" \
        "$work/corpus/$target" "tests/fuzz/corpus/$target" || status=1
done
exit $status
