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
[[ -x "$program" ]] || { echo "window-cpu.sh: no program at $program (tools/build-release.sh builds it)" >&2; exit 2; }
[[ "$mode" == idle || "$mode" == playing ]] || { echo "window-cpu.sh: --mode idle or playing" >&2; exit 2; }
[[ "$audio" == jack || "$audio" == none ]] || { echo "window-cpu.sh: --audio jack or none" >&2; exit 2; }
need()
{
    command -v "$1" > /dev/null || { echo "window-cpu.sh: $1 is missing (apt-get install $2)" >&2; exit 2; }
}
need Xvfb xvfb
need xwininfo x11-utils
[[ "$audio" == jack ]] && need jackd jackd2
[[ "$mode" == playing ]] && need xdotool xdotool && need xwd x11-apps
[[ "$mode" == playing && "$audio" == none ]] && { echo "window-cpu.sh: --mode playing needs --audio jack" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-cpu.XXXXXX")
pids=()
cleanup()
{
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        kill "${pids[i]}" 2> /dev/null || true
        wait "${pids[i]}" 2> /dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The X server, on a display number it picks itself.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -noreset -nolisten tcp 3> "$work/display" > /dev/null 2> "$work/xvfb.log" &
pids+=($!)
read -r number < "$work/display"
[[ -n "$number" ]] || { echo "window-cpu.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"

export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME

if [[ "$mode" == playing ]]; then
    # A 220 Hz tone at -12 dBFS, 48 kHz, 16-bit stereo, longer than a minute and than the whole run: a clip that
    # long plays as a track, from a click on its pad to its end. One second is made, then repeated.
    clip="$work/tone.wav"
    length=$((settle + seconds + 40 > 70 ? settle + seconds + 40 : 70))
    LC_ALL=C awk 'function le(v, bytes) { for (; bytes > 0; --bytes) { printf "%c", v % 256; v = int(v / 256) } }
        BEGIN { pi = atan2(0, -1)
                for (i = 0; i < 48000; ++i) { v = int(8231 * sin(2 * pi * 220 * i / 48000)); if (v < 0) v += 65536; le(v, 2); le(v, 2) } }' \
        > "$work/second.pcm"
    {
        LC_ALL=C awk -v n=$((48000 * length)) 'function le(v, bytes) { for (; bytes > 0; --bytes) { printf "%c", v % 256; v = int(v / 256) } }
            BEGIN { printf "RIFF"; le(36 + 4 * n, 4); printf "WAVEfmt "; le(16, 4); le(1, 2); le(2, 2); le(48000, 4)
                    le(192000, 4); le(4, 2); le(16, 2); printf "data"; le(4 * n, 4) }'
        for ((i = 0; i < length; ++i)); do cat "$work/second.pcm"; done
    } > "$clip"
    # The start sound: the first sampler holds the clip.
    presets="$HOME/.config/Application Support/Pellowick Software/Presets/Quillon/User"
    mkdir -p "$presets"
    cat > "$presets/Default.fx" << EOF
<?xml version="1.0" encoding="UTF-8"?>
<Preset name="Default" product_name="Quillon" product_version="1.0" preset_name="Default">
  <Quillon>
    <Sampler0>
      <SamplePlayer>
        <samplePlayer path="$clip"/>
      </SamplePlayer>
    </Sampler0>
  </Quillon>
</Preset>
EOF
fi

if [[ "$audio" == jack ]]; then
    # A server of its own name, so that runs side by side (and other users' servers) do not meet.
    export JACK_DEFAULT_SERVER="quillon-cpu-$$"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
        jack_lsp -s "$JACK_DEFAULT_SERVER" > /dev/null 2>&1 && break
        sleep 0.1
    done
else
    # No server to find, and no sound card here: the program runs without an audio device.
    export JACK_DEFAULT_SERVER="quillon-cpu-none-$$"
fi

"$program" > "$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)

# The window's appearance: the program's last top-level window of that name (JUCE may make the first one again)
# once it is mapped.
window=""
for _ in $(seq 1 600); do
    window=$(xwininfo -root -children 2> /dev/null | awk '/"Quillon": \("Quillon"/ { id = $1 } END { print id }')
    [[ -n "$window" ]] && xwininfo -id "$window" 2> /dev/null | grep -q IsViewable && break
    window=""
    kill -0 "$program_pid" 2> /dev/null || { echo "window-cpu.sh: the program ended" >&2; tail -20 "$work/program.log" >&2; exit 1; }
    sleep 0.1
done
[[ -n "$window" ]] || { echo "window-cpu.sh: no window appeared" >&2; exit 1; }
# The window's top left on the screen.
read -r left top < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')

# Whether the window shows its editor: the pixel at (x, y) of the window, read from an X window dump, is not
# black (the colour of a window not painted yet).
painted()
{
    local dump="$work/window.xwd"
    xwd -id "$window" -silent > "$dump" 2> /dev/null || return 1
    field() { od -An -tu4 --endian=big -j "$1" -N4 "$dump" | tr -d ' '; }
    local header bpp line colours
    header=$(field 0) bpp=$(field 44) line=$(field 48) colours=$(field 76)
    local at=$((header + colours * 12 + $2 * line + $1 * bpp / 8))
    [[ "$(od -An -tu1 -j "$at" -N3 "$dump" | tr -d ' ')" != 000 ]]
}

if [[ "$mode" == playing ]]; then
    # The preset loads as the program starts its audio, and its clip within seconds of the window first showing
    # its editor; then the pad's launch corner is clicked: the first pad of the deck strip's sampler row, which
    # the strip opens on, at (45, 140) in the editor, the editor sitting below the window's 20-pixel title bar
    # inside its 4-pixel border. (A click on a pad without a clip opens the audio browser instead: the check below
    # then fails.)
    for _ in $(seq 1 600); do
        painted 30 40 && break
        sleep 0.2
    done
    sleep 10
    xdotool mousemove $((left + 4 + 45 + 10)) $((top + 24 + 140 + 10)) click 1
fi
# The pointer rests outside the window.
command -v xdotool > /dev/null && xdotool mousemove 1590 1190
sleep "$settle"

if [[ "$mode" == playing ]]; then
    # The program's first output sounds: a second of it, recorded, holds more than zeros.
    port=$(jack_lsp -s "$JACK_DEFAULT_SERVER" 2> /dev/null | grep -i '^quillon:.*out' | head -n 1)
    jack_rec -f "$work/output.wav" -d 1 "$port" > /dev/null 2>&1 || true
    if [[ ! -s "$work/output.wav" ]] || (($(tail -c +100 "$work/output.wav" | tr -d '\000' | head -c 64 | wc -c) == 0)); then
        echo "window-cpu.sh: the sampler did not start (its clip may not have been loaded at the click)" >&2
        exit 1
    fi
fi

if [[ "$audio" == jack ]] && ! jack_lsp -s "$JACK_DEFAULT_SERVER" 2> /dev/null | grep -qi quillon; then
    echo "window-cpu.sh: warning: the program has no ports on the JACK server" >&2
fi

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
