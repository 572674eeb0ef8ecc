#!/usr/bin/env bash
# own-display.sh CMD...: runs CMD with an X server of its own (Xvfb, on a display number the server picks).
#
# The test processes that CTest runs side by side would otherwise share one server: a window that one process maps
# takes the keyboard focus from another's, and a pointer that one process moves leaves another's component, so
# tests of keys, hovering and focus would fail at random under load. With a server each, nothing but the process
# itself (and the programs it starts) touches its windows.
#
# Without Xvfb the command runs on the display it was given.
set -u

if ! command -v Xvfb > /dev/null; then
    exec "$@"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/quillon-display.XXXXXX") || exec "$@"
mkfifo "$dir/number"

# -displayfd: the server chooses a free display number and writes it once it accepts connections.
# -noreset: the server keeps what the process made (atoms, settings) when a client of it leaves.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -noreset -nolisten tcp 3> "$dir/number" > /dev/null 2> "$dir/log" &
server=$!
cleanup()
{
    kill "$server" 2> /dev/null
    # A server that has not gone a few seconds after the signal (seen once, asleep in its event loop) is killed
    # outright: the test is over, and a test run must not hang on its display.
    for _ in $(seq 1 50); do
        kill -0 "$server" 2> /dev/null || break
        sleep 0.1
    done
    kill -9 "$server" 2> /dev/null
    wait "$server" 2> /dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# Blocks until the server writes its number, or gives an empty read when it ends without one.
number=""
read -r number < "$dir/number"
if [[ -z "$number" ]]; then
    echo "own-display.sh: Xvfb did not start; running on DISPLAY=${DISPLAY:-}" >&2
    cat "$dir/log" >&2
    "$@"
    exit $?
fi

DISPLAY=":$number" "$@"
