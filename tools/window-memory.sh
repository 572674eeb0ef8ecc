#!/usr/bin/env bash
# window-memory.sh [options]: runs the Release standalone program with its window open and a player playing, and
# follows its resident memory (VmRSS from /proc) over the run: it prints a sample every --interval seconds and,
# at the end, the growth from the sample a minute in (after the click; without audio, after the window showed) to
# the last one.
#
# The program runs as window-cpu.sh runs it (tools/window-session.sh): its own X server (Xvfb), its own home
# folder and a dummy JACK server of its own (jackd -d dummy -r 48000 -p 512) that it plays through. Its start
# sound (the "Default" preset it loads as it opens) holds a clip on each of the first --clips samplers, every one
# in loop mode; once the window shows, the first sampler's pad is clicked, and that player loops its clip with the
# transport (which always runs at 120 bpm under JACK) for the whole run.
#
#   --seconds N        the run's length from the click (3600: an hour)
#   --interval N       seconds between samples (30)
#   --clips N          clips loaded (5)
#   --clip-seconds N   each clip's length (8: four bars at 120 bpm)
#   --audio jack|none  jack (the default) as above; none: no audio device at all, as on a machine without a sound
#                      card: nothing plays and nothing is clicked, the window stays open with the clips loaded
#   --program PATH     the program (build/release/Quillon_artefacts/Release/Standalone/Quillon); tools/build-release.sh
#                      builds it
#
# Prints "t <seconds> s rss <MB> MB" lines and then one line: "rss <MB> MB a minute in, <MB> MB after
# <seconds> s: growth <percent> % (start <MB> MB, peak <MB> MB)". Fails if the player does not sound, at the start
# or at the end. It is a measuring tool, not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=3600
interval=30
clips=5
clip_seconds=8
audio=jack
program="$PWD/build/release/Quillon_artefacts/Release/Standalone/Quillon"
while (($#)); do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --interval) interval="$2"; shift 2 ;;
        --clips) clips="$2"; shift 2 ;;
        --clip-seconds) clip_seconds="$2"; shift 2 ;;
        --audio) audio="$2"; shift 2 ;;
        --program) program="$2"; shift 2 ;;
        *) echo "window-memory.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
((seconds >= 60 && interval > 0 && clips > 0 && clips <= 5 && clip_seconds > 0)) \
    || { echo "window-memory.sh: --seconds of at least 60, --interval above 0, --clips 1 to 5" >&2; exit 2; }
tool=window-memory.sh
. tools/window-session.sh

session_start
session_write_clips "$clip_seconds" "$clips" 1
session_start_program
rss()
{
    awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$program_pid/status"
}
start=$(rss)
if [[ "$audio" == jack ]]; then
    session_click_first_pad
    session_rest_pointer
    sleep 2
    session_check_sound || exit 1
else
    session_rest_pointer
fi
t0=$(date +%s)

minute="" last="" peak=0
for ((t = 0; t <= seconds; t += interval)); do
    # Sleeps until the sample's time on the clock, so the samples do not drift with the work done between them.
    wait_for=$((t0 + t - $(date +%s)))
    ((wait_for > 0)) && sleep "$wait_for"
    kill -0 "$program_pid" 2> /dev/null || { echo "window-memory.sh: the program ended" >&2; tail -20 "$work/program.log" >&2; exit 1; }
    last=$(rss)
    echo "t $t s rss $last MB"
    [[ -z "$minute" ]] && ((t >= 60)) && minute="$last"
    peak=$(awk -v a="$peak" -v b="$last" 'BEGIN { print (b > a ? b : a) }')
done
if [[ "$audio" == jack ]]; then
    session_check_sound || exit 1
fi

awk -v m="$minute" -v e="$last" -v s="$seconds" -v start="$start" -v peak="$peak" \
    'BEGIN { printf "rss %.1f MB a minute in, %.1f MB after %d s: growth %.1f %% (start %.1f MB, peak %.1f MB)\n",
                    m, e, s, 100 * (e - m) / m, start, peak }'
