#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command beside a JACK server of its own (dummy driver, a name that
# follows from the work folder, as in tests/plugin/formats/jalv-pass-through.sh),
# and stops the server after it.
#   on-jack-dummy.sh WORK_DIR COMMAND...
set -euo pipefail
work=$1
shift

command -v jackd >/dev/null || { echo "SKIP: jackd is not installed"; exit 0; }

rm -rf "$work"
mkdir -p "$work/home"
export JACK_DEFAULT_SERVER="brisvantolumen-$(printf '%s' "$work" | cksum | cut -d ' ' -f 1)"
export JACK_NO_AUDIO_RESERVATION=1
export HOME="$work/home"

jackd --no-realtime --sync --timeout 10000 -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
timeout 15 jack_wait -w -t 10 >/dev/null 2>&1 || { echo "FAIL: the JACK server did not start"; tail -n 3 "$work/jackd.log"; exit 1; }

"$@"
