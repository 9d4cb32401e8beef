#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./run refuses an argument it does not know before it installs or builds
# anything, and prints its usage when asked. The tools it would start work with are stand-ins here that only
# record that they were called.
set -uo pipefail
run=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for tool in apt-get dpkg-query sudo cmake ctest; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/started"\nexit 97\n' "$tool" "$scratch" > "$scratch/$tool"
    chmod +x "$scratch/$tool"
done

passed=0 failed=0

fail() { echo "FAIL ./run $1: $2"; failed=$((failed + 1)); }

# Arguments, and a word the one-line refusal must contain.
refused=(
    "test --quik|'--quik'"
    "test --quick --quick|it takes --quick"
    "build debug|unknown variant 'debug'"
    "build default asan|one variant at most"
    "fuzz 10s|'10s' is not a number of seconds"
    "fuzz 30 60|one number of seconds at most"
    "windows now|takes no arguments"
    "bench --all|takes no arguments"
    "demo --fast|takes no arguments"
    "check --fix|takes no arguments"
    "setup compilers|unknown package list 'compilers'"
    "tset|unknown command"
)

for case in "${refused[@]}"; do
    arguments=${case%%|*} expected=${case#*|}
    rm -f "$scratch/started"
    # shellcheck disable=SC2086
    PATH="$scratch:$PATH" "$run" $arguments > "$scratch/out" 2> "$scratch/err" < /dev/null
    status=$?
    lines=$(wc -l < "$scratch/err")

    if [ "$status" -ne 2 ]; then
        fail "$arguments" "exit status $status instead of 2"
    elif [ -e "$scratch/started" ]; then
        fail "$arguments" "started $(head -1 "$scratch/started")"
    elif [ "$lines" -ne 1 ] || ! grep -qF -- "$expected" "$scratch/err"; then
        fail "$arguments" "said $(cat "$scratch/err") instead of one line with $expected"
    else
        passed=$((passed + 1))
    fi
done

# Usage: on stdout for help, on stderr (exit 2) for no command, and naming
# every command that the refusal of an unknown one lists.
commands=$(PATH="$scratch:$PATH" "$run" tset 2>&1 < /dev/null | sed -n 's/.*(commands: \([^;)]*\).*/\1/p')
[ -n "$commands" ] || fail "tset" "lists no commands"
usage_cases=(
    "help|0|out"
    "--help|0|out"
    "-h|0|out"
    "|2|err"
)
for case in "${usage_cases[@]}"; do
    IFS='|' read -r arguments expected_status stream <<< "$case"
    rm -f "$scratch/started"
    # shellcheck disable=SC2086
    PATH="$scratch:$PATH" "$run" $arguments > "$scratch/out" 2> "$scratch/err" < /dev/null
    status=$?
    missing=
    for command in $commands; do
        grep -qE "^ +$command( |\$)" "$scratch/$stream" || missing+=" $command"
    done
    if [ "$status" -ne "$expected_status" ]; then
        fail "$arguments" "exit status $status instead of $expected_status"
    elif [ -e "$scratch/started" ]; then
        fail "$arguments" "started $(head -1 "$scratch/started")"
    elif [ -n "$missing" ]; then
        fail "$arguments" "usage on std$stream does not name:$missing"
    else
        passed=$((passed + 1))
    fi
done

# The stand-ins do catch a command that gets past its arguments.
rm -f "$scratch/started"
PATH="$scratch:$PATH" "$run" build asan > /dev/null 2>&1 < /dev/null
if [ -e "$scratch/started" ]; then
    passed=$((passed + 1))
else
    fail "build asan" "started nothing through the stand-ins"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
