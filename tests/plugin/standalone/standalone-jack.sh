#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The standalone app on a JACK server of its own (dummy driver) and a private
# X server: it registers stereo ports, a test signal played through them
# comes back as the render tool renders it, a state chunk given at start
# takes effect (also from inside a host's preset file), and a second run
# keeps the first run's settings.
#   standalone-jack.sh APP RENDER PLAY_RECORD WORK_DIR
set -euo pipefail
app=$1 render=$2 player=$3 work=$4

for tool in jackd jack_wait jack_lsp Xvfb sox; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done

rm -rf "$work"
mkdir -p "$work/home" "$work/config"
cd "$work"

# A server name of our own that follows from the work folder (see
# tests/plugin/formats/jalv-pass-through.sh for why not from the process).
export JACK_DEFAULT_SERVER="brisvantolumen-$(printf '%s' "$work" | cksum | cut -d ' ' -f 1)"
export JACK_NO_AUDIO_RESERVATION=1
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"

pids=() xvfb=
# Clients first, then the JACK server.
stop_all() {
    for (( i = ${#pids[@]} - 1; i >= 0; i-- )); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    pids=()
    exec 3>&- 2>/dev/null || true
}
trap 'stop_all; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT

# wait_for FILE TEXT: until FILE holds TEXT, at most 30 s (a hang watchdog).
wait_for() {
    for _ in $(seq 300); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# One X server for all runs, on a display well away from :0: JUCE in any
# test that runs meanwhile without DISPLAY falls back to :0, and would lose
# its connection when this server stops. The first number follows from the
# work folder; a taken one makes Xvfb exit, and the next is tried. The
# standalone tests' own numbers: see tests/editor/XvfbServer.cpp.
first=$(( 500 + $(printf '%s' "$work" | cksum | cut -d ' ' -f 1) % 200 ))
for n in $(seq "$first" $(( first + 40 ))); do
    [ -e "/tmp/.X$n-lock" ] && continue
    rm -f display
    Xvfb ":$n" -displayfd 4 -nolisten tcp -screen 0 800x600x24 4>display >xvfb.log 2>&1 &
    xvfb=$!
    while kill -0 "$xvfb" 2>/dev/null && ! grep -q '[0-9]' display 2>/dev/null; do sleep 0.1; done
    grep -q '[0-9]' display 2>/dev/null && break
    wait "$xvfb" 2>/dev/null || true
    xvfb=
done
[ -n "$xvfb" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat display)"

# The test signal (pink noise left, a sweep right) and what the render tool
# makes of it with the settings of a chunk that it saves.
sox -n -r 48000 -c 2 -b 32 -e floating-point signal.wav synth 0.5 pinknoise sine 20-20000 gain -3
"$render" --quiet --set "Frequency=700 Hz" --set "Valley Size=50" --set "Resonance=0.7" \
    --state-out settings.chunk signal.wav expected.wav

start_server() {
    jackd --no-realtime --sync --timeout 10000 -d dummy -r 48000 -p 256 >"jackd-$1.log" 2>&1 &
    pids+=($!)
    timeout 15 jack_wait -w -t 10 >/dev/null 2>&1 || { echo "stalled: the server did not start"; return 1; }
}

quit_app() {
    kill -INT "$1"
    wait "$1" || { echo "FAIL: the app did not quit cleanly on SIGINT (status $?)"; tail -n 5 "$2"; exit 1; }
}

# through LABEL APP-OPTIONS...: one run of the app on a fresh server, the
# signal played through it into recording-LABEL.wav, quit by SIGINT.
through() {
    local label=$1
    shift
    rm -f commands "recording-$label.wav"
    start_server "$label" || return 1

    mkfifo commands
    timeout 60 "$player" play signal signal.wav "recording-$label.wav" <commands >"player-$label.log" 2>&1 &
    local player_pid=$!
    pids+=($player_pid)
    exec 3>commands
    wait_for "player-$label.log" '^ready' || { echo "stalled: the player did not start"; return 1; }

    timeout 60 "$app" --input signal:out_1 --input signal:out_2 --output signal:in_1 --output signal:in_2 "$@" \
        >"app-$label.log" 2>&1 &
    local app_pid=$!
    pids+=($app_pid)
    wait_for "app-$label.log" 'ports connected' || { echo "stalled: the app's ports did not play"; return 1; }

    local ports
    ports=$(timeout 5 jack_lsp 2>/dev/null | grep '^Brisvantolumen:' | sort | tr '\n' ' ')
    if [[ $ports != "Brisvantolumen:in_1 Brisvantolumen:in_2 Brisvantolumen:out_1 Brisvantolumen:out_2 " ]]; then
        echo "FAIL: the app's ports are: $ports"
        exit 1
    fi

    echo play >&3
    wait "$player_pid" || { echo "stalled: the recording did not end"; return 1; }

    quit_app "$app_pid" "app-$label.log"
    stop_all
}

# started LABEL APP-OPTIONS...: the app started on a fresh server and quit
# once its input plays, without a signal.
started() {
    local label=$1
    shift
    start_server "$label" || return 1
    timeout 60 "$app" --input system:capture_1 "$@" >"app-$label.log" 2>&1 &
    local app_pid=$!
    pids+=($app_pid)
    wait_for "app-$label.log" 'ports connected' || { echo "stalled: the app's ports did not play"; return 1; }
    quit_app "$app_pid" "app-$label.log"
    stop_all
}

# run through|started LABEL APP-OPTIONS...: with one retry on a fresh server if JACK stalls.
run() {
    for attempt in 1 2; do
        "$@" && return 0
        stop_all
        echo "attempt $attempt: jackd-$2.log ends with:"; tail -n 3 "jackd-$2.log" || true
    done
    echo "FAIL: JACK stalled twice"
    exit 1
}

check_output() {
    local result
    result=$("$player" compare "recording-$1.wav" expected.wav) || { echo "FAIL: $2: $result"; exit 1; }
    echo "$2: $result"
}

check_chunk() {
    cmp -s "$1" "$3" || { echo "FAIL: $2: the app saved another chunk than the render tool's"; exit 1; }
}

# The chunk given at start plays, and the app saves it back as it was.
run through first --state settings.chunk --save-state first.chunk
check_output first "with the chunk given at start"
check_chunk first.chunk "with the chunk given at start" settings.chunk

[ -s config/Brisvantolumen.settings ] || { echo "FAIL: no settings file in XDG_CONFIG_HOME"; exit 1; }

# Started again without it, the app plays and saves the same settings.
run through second --save-state second.chunk
check_output second "started again"
check_chunk second.chunk "started again" settings.chunk

# A chunk inside another file, as in a host's preset file, is found there.
"$render" --quiet --set "Frequency=1 kHz" --state-out other.chunk signal.wav other.wav
{ head -c 60 /dev/zero; cat other.chunk; printf 'more of the host'; } >preset.fxp
run started third --state preset.fxp --save-state third.chunk
check_chunk third.chunk "with a chunk inside a preset file" other.chunk

# refused MESSAGE COMMAND...: the app stops at once, with status 1 and MESSAGE.
refused() {
    local message=$1 status=0
    shift
    "$@" >refused.log 2>&1 || status=$?
    [[ $status == 1 ]] && grep -q "$message" refused.log \
        || { echo "FAIL: '$*' ended with status $status and: $(cat refused.log)"; exit 1; }
}

refused "holds no Brisvantolumen state chunk" "$app" --state signal.wav
refused "cannot read" "$app" --state no-such.chunk

echo "ok"
