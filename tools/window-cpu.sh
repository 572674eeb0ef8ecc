#!/usr/bin/env bash
# window-cpu.sh [options]: runs the Release standalone program at its default window size under an X server of its
# own (Xvfb) for a while and prints the share of one core it took, from its own CPU time (user + system, read from
# /proc) over the wall time measured, after a start-up that is not counted.
#
#   --mode idle|playing idle (the default): nothing plays. playing: the first sampler plays a clip, so that its pad,
#                       the meters and the deck strip's waveform move: as for a user who saved a "Default" preset
#                       (the start sound the program loads as it opens) with a long clip on that sampler and clicks
#                       its pad. The harness writes a tone as long as the run and that preset into the program's
#                       home, and clicks the pad with xdotool once the window shows.
#   --audio jack|none   jack (the default): a dummy JACK server of its own (jackd -d dummy -r 48000 -p 512) that
#                       the program plays through; none: no audio device at all (nothing then plays, and the
#                       standalone's transport stands still)
#   --seconds N         the measured time (60)
#   --settle N          seconds from the window's appearance (or the click) to the start of the measurement (10)
#   --program PATH      the program (build/release/Quillon_artefacts/Release/Standalone/Quillon); it is not built
#                       here: tools/build-release.sh builds it
#
# The program runs with a home folder of its own (fresh settings, so the window has its default size), the pointer
# resting outside its window. It needs Xvfb, xwininfo (x11-utils), jackd2 for --audio jack, and xdotool and xwd
# (x11-apps) for --mode playing; tools/setup.sh installs them. It is a measuring tool, not part of the tests.
#
# With JACK the standalone's transport runs from the start (it always plays at 120 bpm), so the deck strip's bar
# grid scrolls in both modes; without an audio device nothing moves.
#
# Prints one line: "<mode> (audio: <jack|none>) cpu <percent> % of one core over <seconds> s (user <u> s, system
# <s> s)".
set -euo pipefail
cd "$(dirname "$0")/.."

mode=idle
audio=jack
seconds=60
settle=10
program="$PWD/build/release/Quillon_artefacts/Release/Standalone/Quillon"
while (($#)); do
    case "$1" in
        --mode) mode="$2"; shift 2 ;;
        --audio) audio="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --settle) settle="$2"; shift 2 ;;
        --program) program="$2"; shift 2 ;;
        *) echo "window-cpu.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ "$mode" == idle || "$mode" == playing ]] || { echo "window-cpu.sh: --mode idle or playing" >&2; exit 2; }
[[ "$mode" == playing && "$audio" == none ]] && { echo "window-cpu.sh: --mode playing needs --audio jack" >&2; exit 2; }
tool=window-cpu.sh
. tools/window-session.sh

session_start
# A clip longer than a minute and than the whole run plays as a track, from a click on its pad to its end.
[[ "$mode" == playing ]] && session_write_clips $((settle + seconds + 40 > 70 ? settle + seconds + 40 : 70)) 1 0
session_start_program
[[ "$mode" == playing ]] && session_click_first_pad
# The pointer rests outside the window.
session_rest_pointer
sleep "$settle"
if [[ "$mode" == playing ]]; then
    session_check_sound || exit 1
fi
session_check_ports

ticks=$(getconf CLK_TCK)
cpu()
{
    # utime and stime: fields 14 and 15 of /proc/PID/stat, counted after the command's closing parenthesis.
    sed -e 's/^.*) //' "/proc/$program_pid/stat" | awk '{ print $12, $13 }'
}
read -r u0 s0 < <(cpu)
t0=$(date +%s.%N)
sleep "$seconds"
read -r u1 s1 < <(cpu)
t1=$(date +%s.%N)
kill -0 "$program_pid" 2> /dev/null || { echo "window-cpu.sh: the program ended during the measurement" >&2; exit 1; }

awk -v u="$((u1 - u0))" -v s="$((s1 - s0))" -v hz="$ticks" -v t0="$t0" -v t1="$t1" -v mode="$mode" -v audio="$audio" \
    'BEGIN { wall = t1 - t0
             printf "%s (audio: %s) cpu %.1f %% of one core over %.0f s (user %.2f s, system %.2f s)\n",
                    mode, audio, 100 * (u + s) / hz / wall, wall, u / hz, s / hz }'
