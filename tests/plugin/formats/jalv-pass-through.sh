#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Audio through the LV2 form in jalv, a host nobody here wrote, on a JACK
# server of its own with the dummy driver (no sound card, no desktop):
# jack_metro's clicks go in, jack_rec records them beside what comes out, and
# at the plug-in's defaults (Valley Size 0) the two must be the same samples.
# jalv's console lists the control ports at their defaults; set through it,
# a valley changes the output.
#   jalv-pass-through.sh BUNDLE_PARENT URI WORK_DIR
set -euo pipefail
bundles=$1 uri=$2 work=$3

for tool in jackd jalv jack_metro jack_rec jack_connect jack_wait sox; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done

rm -rf "$work"
mkdir -p "$work/home"
cd "$work"

# A server name of our own, so that parallel runs and a user's JACK never meet.
# It follows from the work folder, not the process: JACK keeps a server's entry
# in a machine-wide table of a few slots after the server has gone, and only a
# server of the same name takes a stale entry back.
export JACK_DEFAULT_SERVER="brisvantolumen-$(printf '%s' "$work" | cksum | cut -d ' ' -f 1)"
export JACK_NO_AUDIO_RESERVATION=1
export HOME="$work/home"
export LV2_PATH="$bundles:/usr/lib/lv2"

pids=()
# Clients first, then the server, so that it can unregister them and itself.
stop_all() {
    for (( i = ${#pids[@]} - 1; i >= 0; i-- )); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    pids=()
    exec 3>&- 2>/dev/null || true
}
trap stop_all EXIT

# One recording through a fresh server, with jalv's console given the
# commands in the arguments first. Every JACK client is bounded in time:
# on a busy machine a server can stall a client's connection, and a stall is
# worth one retry rather than a hung test. The bounds are far beyond what a
# loaded 2-core machine takes, so that only a stall reaches them.
record() {
    rm -f commands recording.wav
    jackd --no-realtime --sync --timeout 30000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >jackd.log 2>&1 &
    pids+=($!)
    timeout 70 jack_wait -w -t 60 >/dev/null 2>&1 || { echo "stalled: the server did not start"; return 1; }

    # jalv reads commands from its input, which stays open until the recording ends.
    mkfifo commands
    jalv -n plugin "$uri" <commands >jalv.log 2>&1 &
    pids+=($!)
    exec 3>commands
    for command in "$@"; do
        printf '%s\n' "$command" >&3
    done
    jack_metro -n metro -b 300 -f 440 >metro.log 2>&1 &
    pids+=($!)

    local ports=
    for _ in $(seq 600); do
        ports=$(timeout 30 jack_lsp 2>/dev/null || true)
        [[ $ports == *plugin:audio_out_2* && $ports == *metro:300_bpm* ]] && break
        sleep 0.1
    done
    [[ $ports == *plugin:audio_out_2* && $ports == *metro:300_bpm* ]] || { echo "stalled: the ports did not appear"; return 1; }

    for input in plugin:audio_in_1 plugin:audio_in_2; do
        timeout 30 jack_connect metro:300_bpm "$input" || { echo "stalled: connecting $input"; return 1; }
    done

    timeout 60 jack_rec -f recording.wav -d 1 -b 32 metro:300_bpm plugin:audio_out_1 plugin:audio_out_2 >rec.log 2>&1 \
        || { echo "stalled: recording"; return 1; }
}

record_with() {
    local attempt
    for attempt in 1 2; do
        if record "$@"; then
            stop_all
            return 0
        fi
        stop_all
        echo "attempt $attempt: jackd.log ends with:"; tail -n 3 jackd.log || true
    done
    echo "FAIL: JACK stalled twice"
    exit 1
}

peak() { sox recording.wav -n remix "$1" stat 2>&1 | awk '/Maximum amplitude/ { print $3 }'; }

# The console's list of the controls, as "SYMBOL = VALUE" lines.
expect_control() {
    grep -Eq "^(> )*$1 = $2" jalv.log || { echo "FAIL: jalv does not show $1 = $2:"; cat jalv.log; exit 1; }
}

# A valley at the lower Frequency: the output must differ from the input.
record_with "ValleySize = 2500" "Frequency = 700" controls
expect_control ValleySize 2500.000000
expect_control Frequency 700.000000
filtered_difference=$(peak 1,2v-1)
echo "with a valley: largest difference left $filtered_difference"
if [[ $filtered_difference == 0.000000 ]]; then
    echo "FAIL: a valley set through jalv's console leaves the output unchanged"
    exit 1
fi

record_with controls
expect_control Frequency 400.000000
expect_control Resonance 1.000000
expect_control ValleySize 0.000000

input_peak=$(peak 1)
left_difference=$(peak 1,2v-1)
right_difference=$(peak 1,3v-1)
echo "input peak $input_peak, largest difference left $left_difference, right $right_difference"

if [[ $input_peak == 0.000000 ]]; then
    echo "FAIL: no clicks reached the plug-in"
    exit 1
fi

if [[ $left_difference != 0.000000 || $right_difference != 0.000000 ]]; then
    echo "FAIL: at Valley Size 0 the output differs from the input"
    exit 1
fi

echo "ok"
