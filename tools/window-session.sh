# window-session.sh: sourced by the window measuring tools (window-cpu.sh, window-memory.sh). It runs the Release
# standalone program at its default window size under an X server of its own (Xvfb), with a home folder of its own
# (fresh settings) and, if asked, a dummy JACK server of its own (jackd -d dummy -r 48000 -p 512) to play through.
#
# The sourcing script sets: tool (its name, for messages), program (the program's path), audio (jack|none) and
# calls, in this order:
#   session_start                  the X server, the home folder and the JACK server (or none); a work folder
#                                  "$work" that is removed, with every process started here stopped, on exit
#   session_write_clips S N LOOP   N clips of S seconds each (tones of 220 Hz, 275 Hz, ... at -12 dBFS, 48 kHz,
#                                  16-bit stereo) written as the start sound (the "Default" preset the program
#                                  loads as it opens), one on each of the first N samplers; LOOP 1 sets the
#                                  samplers to loop mode (they then loop with the transport), 0 leaves them as they
#                                  load (a clip longer than a minute plays as a track, to its end)
#   session_start_program          starts the program ($program_pid) and waits for its window ($window, at
#                                  $left, $top)
#   session_click_first_pad        waits for the editor and the clips' load and clicks the first sampler's pad
#   session_check_sound            fails unless a second of the program's output holds more than zeros
#   session_rest_pointer           moves the pointer outside the window
# It needs Xvfb, xwininfo (x11-utils), jackd2 for audio "jack", and xdotool and xwd (x11-apps) to click;
# tools/setup.sh installs them.

need()
{
    command -v "$1" > /dev/null || { echo "$tool: $1 is missing (apt-get install $2)" >&2; exit 2; }
}

session_start()
{
    [[ -x "$program" ]] || { echo "$tool: no program at $program (tools/build-release.sh builds it)" >&2; exit 2; }
    [[ "$audio" == jack || "$audio" == none ]] || { echo "$tool: --audio jack or none" >&2; exit 2; }
    need Xvfb xvfb
    need xwininfo x11-utils
    [[ "$audio" == jack ]] && need jackd jackd2

    work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-window.XXXXXX")
    pids=()
    trap session_cleanup EXIT
    trap 'exit 143' TERM INT HUP

    # The X server, on a display number it picks itself.
    mkfifo "$work/display"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -noreset -nolisten tcp 3> "$work/display" > /dev/null 2> "$work/xvfb.log" &
    pids+=($!)
    local number
    read -r number < "$work/display"
    [[ -n "$number" ]] || { echo "$tool: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$number"

    export HOME="$work/home"
    mkdir -p "$HOME"
    unset XDG_CONFIG_HOME XDG_DATA_HOME

    if [[ "$audio" == jack ]]; then
        # A server of its own name, so that runs side by side (and other users' servers) do not meet.
        export JACK_DEFAULT_SERVER="quillon-window-$$"
        export JACK_NO_AUDIO_RESERVATION=1
        jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 &
        pids+=($!)
        for _ in $(seq 1 100); do
            jack_lsp -s "$JACK_DEFAULT_SERVER" > /dev/null 2>&1 && break
            sleep 0.1
        done
    else
        # No server to find, and no sound card here: the program runs without an audio device.
        export JACK_DEFAULT_SERVER="quillon-window-none-$$"
    fi
}

session_cleanup()
{
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        kill "${pids[i]}" 2> /dev/null || true
        wait "${pids[i]}" 2> /dev/null || true
    done
    rm -rf "$work"
}

session_write_clips()
{
    local length="$1" count="$2" loop="$3"
    local players="" i
    for ((i = 0; i < count; ++i)); do
        local clip="$work/tone$i.wav" frequency=$((220 + 55 * i))
        # One second is made, then repeated.
        LC_ALL=C awk -v f="$frequency" 'function le(v, bytes) { for (; bytes > 0; --bytes) { printf "%c", v % 256; v = int(v / 256) } }
            BEGIN { pi = atan2(0, -1)
                    for (i = 0; i < 48000; ++i) { v = int(8231 * sin(2 * pi * f * i / 48000)); if (v < 0) v += 65536; le(v, 2); le(v, 2) } }' \
            > "$work/second.pcm"
        {
            LC_ALL=C awk -v n=$((48000 * length)) 'function le(v, bytes) { for (; bytes > 0; --bytes) { printf "%c", v % 256; v = int(v / 256) } }
                BEGIN { printf "RIFF"; le(36 + 4 * n, 4); printf "WAVEfmt "; le(16, 4); le(1, 2); le(2, 2); le(48000, 4)
                        le(192000, 4); le(4, 2); le(16, 2); printf "data"; le(4 * n, 4) }'
            for ((s = 0; s < length; ++s)); do cat "$work/second.pcm"; done
        } > "$clip"
        local mode=""
        ((loop)) && mode=' playMode="0"'
        players+="    <Sampler$i>
      <SamplePlayer>
        <samplePlayer path=\"$clip\"$mode/>
      </SamplePlayer>
    </Sampler$i>
"
    done
    rm -f "$work/second.pcm"
    local presets="$HOME/.config/Application Support/Pellowick Software/Presets/Quillon/User"
    mkdir -p "$presets"
    cat > "$presets/Default.fx" << PRESET
<?xml version="1.0" encoding="UTF-8"?>
<Preset name="Default" product_name="Quillon" product_version="1.0" preset_name="Default">
  <Quillon>
$players  </Quillon>
</Preset>
PRESET
}

session_start_program()
{
    "$program" > "$work/program.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)

    # The window's appearance: the program's last top-level window of that name (JUCE may make the first one
    # again) once it is mapped.
    window=""
    for _ in $(seq 1 600); do
        window=$(xwininfo -root -children 2> /dev/null | awk '/"Quillon": \("Quillon"/ { id = $1 } END { print id }')
        [[ -n "$window" ]] && xwininfo -id "$window" 2> /dev/null | grep -q IsViewable && break
        window=""
        kill -0 "$program_pid" 2> /dev/null || { echo "$tool: the program ended" >&2; tail -20 "$work/program.log" >&2; exit 1; }
        sleep 0.1
    done
    [[ -n "$window" ]] || { echo "$tool: no window appeared" >&2; exit 1; }
    # The window's top left on the screen.
    read -r left top < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
}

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

session_click_first_pad()
{
    need xdotool xdotool
    need xwd x11-apps
    # The preset loads as the program starts its audio, and its clips within seconds of the window first showing
    # its editor; then the pad's launch corner is clicked: the first pad of the deck strip's sampler row, which
    # the strip opens on, at (45, 140) in the editor, the editor sitting below the window's 20-pixel title bar
    # inside its 4-pixel border. (A click on a pad without a clip opens the audio browser instead: the sound
    # check then fails.)
    for _ in $(seq 1 600); do
        painted 30 40 && break
        sleep 0.2
    done
    sleep 10
    xdotool mousemove $((left + 4 + 45 + 10)) $((top + 24 + 140 + 10)) click 1
}

session_rest_pointer()
{
    command -v xdotool > /dev/null && xdotool mousemove 1590 1190
    return 0
}

session_check_sound()
{
    local port
    port=$(jack_lsp -s "$JACK_DEFAULT_SERVER" 2> /dev/null | grep -i '^quillon:.*out' | head -n 1)
    rm -f "$work/output.wav"
    jack_rec -f "$work/output.wav" -d 1 "$port" > /dev/null 2>&1 || true
    if [[ ! -s "$work/output.wav" ]] || (($(tail -c +100 "$work/output.wav" | tr -d '\000' | head -c 64 | wc -c) == 0)); then
        echo "$tool: the sampler does not sound (its clip may not have been loaded at the click)" >&2
        return 1
    fi
}

session_check_ports()
{
    if [[ "$audio" == jack ]] && ! jack_lsp -s "$JACK_DEFAULT_SERVER" 2> /dev/null | grep -qi quillon; then
        echo "$tool: warning: the program has no ports on the JACK server" >&2
    fi
}
