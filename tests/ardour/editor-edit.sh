#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ardour's GUI under Xvfb: does an edit in the plug-in's own editor mark the
# session modified, and does Ardour save the edited value? Makes a session
# with the plug-in (session.lua record), opens it in Ardour, opens the
# plug-in's editor from the mixer strip, drags the Frequency knob up, presses
# Ctrl+Q and looks for Ardour's "Unsaved Session" prompt; there it saves and
# quits, and the saved session must hold the same Frequency in Ardour's own
# control value as in the plug-in's state.
#
#   tests/ardour/editor-edit.sh MODULE WORK_DIR [drag|control|touch|both] [LV2 URI]
#
# MODULE is the VST2 module, the .vst3 bundle or, with LV2 and the URI, the
# LV2 bundle (whose editor is an LV2 UI). drag: the run above; exit 0 when
# Ardour prompts and saves the value, 1 when it quits without asking or saves
# another value. control: the same without the drag; exit 0 when Ardour
# quits without asking. touch: Frequency's automation in Touch mode, the
# transport rolling, the knob held and dragged for about two seconds, then
# saved; exit 0 when the saved Frequency list holds automation points (VST3,
# LV2), or when Ardour lives through it (VST2, which Ardour 7 cannot be given
# the gesture's ends in; see plugin/VstOpcodes.cpp).
# both (the default, what CTest runs): control, drag, then touch.
# Exit 2 when a run could not get that far, 77 when a tool is missing
# (ardour, xvfb, xdotool). Screenshots (with imagemagick) and logs go to
# WORK_DIR/<run>/.
set -uo pipefail
module=$1 work=$2 mode=${3:-both} type=${4:-} name=${5:-Brisvantolumen}
here=$(cd "$(dirname "$0")" && pwd)
# Frequency's automation list: VST parameters go by index, LV2 ones by port.
frequency_list=parameter-0
case "$type:$module" in
    LV2:*) scanner= frequency_list=parameter-4 ;;
    *:*.vst3) type=VST3 scanner=ardour-vst3-scanner ;;
    *) type=LXVST scanner=ardour-vst-scanner ;;
esac

# saved_values SESSION_FILE: prints Ardour's Frequency control (normalized)
# and the plug-in's Frequency in Hz from its saved state, or nothing.
saved_values() {
    local block control chunk
    block=$(sed -n '/<Processor [^>]*name="Brisvantolumen"/,/<\/Processor>/p' "$1")
    control=$(printf '%s\n' "$block" | sed -n 's/.*<Controllable name="Frequency"[^>]* value="\([^"]*\)".*/\1/p' | head -1)
    chunk=$(printf '%s\n' "$block" | sed -n 's/.*<chunk[^>]*>\([^<]*\)<\/chunk>.*/\1/p' | head -1 | base64 -d 2> /dev/null | LC_ALL=C tr -d "\\0" \
        | LC_ALL=C sed -n 's/.*Brisvantolumen Frequency="\([^"]*\)".*/\1/p')
    [ -n "$control" ] && [ -n "$chunk" ] && echo "$control $chunk"
}

for tool in ardour ardour7-lua Xvfb xdotool; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed: Ardour editor test skipped"; exit 77; }
done

# run NAME drag|control: prints what Ardour did; returns 0 for a prompt, 1 for a quiet quit, 2 otherwise.
run() {
    local dir=$work/$1 action=$2
    rm -rf "$dir" && mkdir -p "$dir/config/ardour7" "$dir/cache" "$dir/home" "$dir/plugins"
    cp -rp "$module" "$dir/plugins/"   # the scan cache must be newer than the module
    # The Dummy backend, shown to the session script and the GUI.
    config() {  # config EXTRA-XML
        cat > "$dir/config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>$1</Extra>
</Ardour>
XML
    }
    config ""
    touch "$dir/config/ardour7/.a7"   # no first-run wizard
    (
        export XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache HOME=$dir/home
        export LXVST_PATH=$dir/plugins VST3_PATH=$dir/plugins LV2_PATH=$dir/plugins

        # Ardour reads LV2 bundles itself.
        if [ -n "$scanner" ]; then
            LD_LIBRARY_PATH=/usr/lib/ardour7 "/usr/lib/ardour7/$scanner" "$dir/plugins/$(basename "$module")" > "$dir/scan.log" 2>&1
        fi
        ardour7-lua "$here/session.lua" record "$dir/session" "$type" "$name" "$dir/input.wav" \
            > "$dir/record.log" 2>&1 || { echo "cannot make the session"; exit 2; }
        # Frequency's automation in Touch mode: what a held drag writes while rolling.
        if [ "$action" = touch ]; then
            sed -i 's/\(<AutomationList automation-id="'"$frequency_list"'" [^>]*state="\)Off"/\1Touch"/' "$dir/session/session.ardour"
            grep -q 'automation-id="'"$frequency_list"'" [^>]*state="Touch"' "$dir/session/session.ardour" \
                || { echo "no Frequency automation to put in Touch mode"; exit 2; }
        fi

        # The GUI starts the Dummy backend on the session's device without the
        # setup dialog, and opens the session with its mixer in a window of a
        # fixed size, so that the plug-in's slot on the track's strip is where
        # the clicks below expect it.
        cat > "$dir/session/instant.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<instant>
  <LastUsedSnapshot name="session"/>
  <Main x="0" y="0" w="1348" h="713" current-tab="mixer"/>
  <Mixer mixer-rhs-pane1-pos="0.6" mixer-rhs_pane2-pos="0.7" mixer-list-hpane-pos="0.2" mixer-inner-pane-pos="0.8" narrow-strips="0" show-mixer="1" maximised="0" show-mixer-list="1" monitor-section-visible="1" foldback-strip-visible="1" show-vca-pane="1"/>
</instant>
XML
        config "
    <AudioMIDISetup>
      <EngineStates>
        <State backend=\"None (Dummy)\" driver=\"Normal Speed\" device=\"Sine Sweep\" input-device=\"\" output-device=\"\" sample-rate=\"48000\" buffer-size=\"1024\" n-periods=\"0\" input-latency=\"0\" output-latency=\"0\" lm-input=\"\" lm-output=\"\" active=\"1\" use-buffered-io=\"0\" midi-option=\"1 in, 1 out, Silence\" lru=\"1\">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>"

        # Ready once it writes its number (-displayfd), however long a busy
        # machine takes: started Ardour before that, it finds no display and
        # gives up. A taken number makes Xvfb exit, and the next is tried.
        # Numbers of Ardour's own (see tests/editor/XvfbServer.cpp for who
        # takes which), since a server dying on the same number would remove
        # this one's socket.
        display=
        for n in $(seq 900 929); do
            [ -e "/tmp/.X$n-lock" ] && continue
            rm -f "$dir/display"
            Xvfb ":$n" -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4> "$dir/display" > "$dir/xvfb.log" 2>&1 &
            xvfb=$!
            while kill -0 "$xvfb" 2> /dev/null && ! grep -q '[0-9]' "$dir/display" 2> /dev/null; do sleep 0.1; done
            if grep -q '[0-9]' "$dir/display" 2> /dev/null; then display=:$(cat "$dir/display"); break; fi
            wait "$xvfb" 2> /dev/null || true
        done
        [ -n "$display" ] || { echo "no free display"; exit 2; }
        export DISPLAY=$display

        ardour -n -a "$dir/session/session.ardour" > "$dir/ardour.log" 2>&1 &
        ardour=$!
        # Xvfb is waited for: one still dying when the next stage's takes its
        # number would remove the new one's socket on its way out, and the
        # next Ardour would find no display.
        trap 'kill "$ardour" 2> /dev/null; sleep 1; kill -9 "$ardour" 2> /dev/null; kill "$xvfb" 2> /dev/null; wait "$xvfb" 2> /dev/null' EXIT

        shoot() { command -v import > /dev/null && import -window root "$dir/$1.png"; }
        shown_dialog() { xdotool search --onlyvisible --name 'Unsaved Session' 2> /dev/null | head -1; }
        wait_for() {  # wait_for SECONDS NAME-REGEX: prints the first matching window (none once Ardour is gone)
            for _ in $(seq $(( $1 * 4 ))); do
                kill -0 "$ardour" 2> /dev/null || return 1
                w=$(xdotool search --onlyvisible --name "$2" 2> /dev/null | head -1)
                [ -n "$w" ] && { echo "$w"; return 0; }
                sleep 0.25
            done
            return 1
        }

        main=$(wait_for 300 '^session - Ardour$') || {
            shoot no-session
            echo "Ardour did not open the session; the end of its log:"
            tail -5 "$dir/ardour.log"
            exit 2
        }
        # The plug-in on the track's strip; again if the GUI was not ready.
        editor=
        for _ in 1 2 3 4 5 6; do
            sleep 2
            xdotool mousemove 334 207 click --repeat 2 --delay 80 1
            editor=$(wait_for 60 'Brisvantolumen \(by Marovel Audio\)') && break
        done
        [ -n "$editor" ] || { shoot no-editor; echo "no editor window"; exit 2; }
        sleep 2
        eval "$(xdotool getwindowgeometry --shell "$editor")"
        x=$((X + 174)) y=$((Y + 99))   # the Frequency knob's centre
        if [ "$action" = drag ]; then
            xdotool mousemove $x $y mousedown 1
            for dy in 5 15 25 35 45 55; do xdotool mousemove $x $((y - dy)); sleep 0.05; done
            xdotool mouseup 1
        elif [ "$action" = touch ]; then
            # Roll, hold the knob and drag it for about two seconds, let go, stop, save.
            xdotool windowfocus --sync "$main" 2> /dev/null
            xdotool key --window "$main" space
            sleep 1
            xdotool mousemove $x $y mousedown 1
            for dy in $(seq 2 2 60); do xdotool mousemove $x $((y - dy)); sleep 0.07; done
            sleep 0.3
            xdotool mouseup 1
            sleep 0.5
            xdotool windowfocus --sync "$main" 2> /dev/null
            xdotool key --window "$main" space
            sleep 1
            shoot after-touch
            saved=$(stat -c %.9Y "$dir/session/session.ardour")
            xdotool key --window "$main" ctrl+s
            for _ in $(seq 1200); do [ "$(stat -c %.9Y "$dir/session/session.ardour")" != "$saved" ] && break; sleep 0.25; done
            sleep 1
            # The Frequency list's points (an empty list is one element, <AutomationList .../>).
            points=$(awk '/<AutomationList automation-id="'"$frequency_list"'"/ { inside = ($0 !~ /\/>[[:space:]]*$/); next }
                          inside && /<\/AutomationList>/ { inside = 0 }
                          inside && /[0-9]/ { ++n }
                          END { print n + 0 }' "$dir/session/session.ardour")
            kill -0 "$ardour" 2> /dev/null || { echo "Ardour crashed"; exit 1; }
            # Saved, so Ardour quits without asking.
            xdotool key --window "$main" ctrl+q
            for _ in $(seq 40); do kill -0 "$ardour" 2> /dev/null || break; sleep 0.25; done
            # The VST2 form gives Ardour no gesture ends (see plugin/VstOpcodes.cpp), so
            # nothing touches there: Ardour must only live through the drag.
            if [ "$type" = LXVST ]; then
                echo "Ardour lived through the drag; Touch wrote $points automation points"
                exit 0
            fi
            if [ "$points" -ge 2 ]; then
                echo "Touch wrote $points automation points"
                exit 0
            fi
            echo "Touch wrote ${points:-no} automation points"
            exit 1
        fi
        sleep 1
        shoot before-quit

        xdotool windowfocus --sync "$main" 2> /dev/null
        xdotool key --window "$main" ctrl+q
        for _ in $(seq 1200); do   # until Ardour asks or is gone, at most 300 s
            prompt=$(shown_dialog)
            [ -n "$prompt" ] || ! kill -0 "$ardour" 2> /dev/null && break
            sleep 0.25
        done
        if [ -n "$prompt" ]; then
            sleep 1
            shoot after-quit
            printf 'Ardour asks to save the session; '
            # Its default answer saves and quits.
            saved=$(stat -c %.9Y "$dir/session/session.ardour")
            xdotool windowfocus --sync "$prompt" 2> /dev/null
            xdotool key --window "$prompt" Return
            # Until it has saved and quit, at most 300 s. The dialog is looked
            # for among the shown windows only (GTK also keeps unmapped ones
            # of that name, which take no keys). On a busy machine the dialog
            # can show and then take no key at all for minutes, neither sent
            # to it nor typed with the focus on it, while it still takes the
            # pointer. So every 15 s while Ardour runs: a dialog still shown
            # gets, in turn, a click on its default button (the last one,
            # bottom right) and a typed Return; no dialog, Ctrl+Q again.
            click=yes
            for i in $(seq 1200); do
                kill -0 "$ardour" 2> /dev/null || break
                if [ $(( i % 60 )) -eq 0 ]; then
                    prompt=$(shown_dialog)
                    focus=$(xdotool getwindowfocus 2> /dev/null)
                    if [ -z "$prompt" ]; then
                        echo "$(date +%T) no dialog (the focus on $focus): Ctrl+Q again" >> "$dir/keys.log"
                        xdotool windowfocus --sync "$main" 2> /dev/null
                        xdotool key --window "$main" ctrl+q
                        click=yes
                    elif [ "$click" = yes ]; then
                        eval "$(xdotool getwindowgeometry --shell "$prompt")"
                        echo "$(date +%T) the dialog $prompt (${WIDTH}x$HEIGHT) still shown (the focus on $focus): a click on its default button" >> "$dir/keys.log"
                        xdotool mousemove --window "$prompt" $((WIDTH - 50)) $((HEIGHT - 20)) click 1
                        click=no
                    else
                        echo "$(date +%T) the dialog $prompt still shown (the focus on $focus): Return" >> "$dir/keys.log"
                        xdotool windowfocus --sync "$prompt" 2> /dev/null
                        xdotool mousemove --window "$prompt" 20 20 key Return
                        click=yes
                    fi
                fi
                sleep 0.25
            done
            if kill -0 "$ardour" 2> /dev/null; then
                shoot no-save
                # Every window of that name, shown or not, for the log.
                for w in $(xdotool search --name 'Unsaved Session' 2> /dev/null); do
                    echo "window $w: $(xwininfo -id "$w" 2> /dev/null | grep -E 'Map State|Absolute upper-left|Width|Height' | tr -s ' ' | tr '\n' ' ')"
                done
                cat "$dir/keys.log" 2> /dev/null
                if [ "$(stat -c %.9Y "$dir/session/session.ardour")" != "$saved" ]; then
                    echo "Ardour saved but did not quit"
                else
                    echo "Ardour neither saved nor quit"
                fi
                echo "the end of Ardour's log:"
                tail -5 "$dir/ardour.log"
                # Where it stands, for the log: the plug-in's frames of each thread.
                if command -v gdb > /dev/null; then
                    gdb -p "$ardour" -batch -iex "set debuginfod enabled off" -ex "thread apply all bt 30" > "$dir/ardour-stacks.txt" 2>&1
                    grep -E '^Thread|marovel|vst_entry|Brisvantolumen|juce::|MessageManager' "$dir/ardour-stacks.txt" | head -60
                fi
                exit 2
            fi
            [ "$(stat -c %.9Y "$dir/session/session.ardour")" != "$saved" ] || { echo "Ardour quit without saving"; exit 2; }
            # An LV2 host owns the port's value: Ardour's control holds the Hz.
            if [ "$type" = LV2 ]; then
                hz=$(sed -n '/<Processor [^>]*name="Brisvantolumen"/,/<\/Processor>/p' "$dir/session/session.ardour" \
                    | sed -n 's/.*<Controllable name="Frequency"[^>]* value="\([^"]*\)".*/\1/p' | head -1)
                if awk -v hz="${hz:-0}" 'BEGIN { exit ! (hz > 401) }'; then
                    echo "saved: Ardour's control $hz Hz"
                    exit 0
                fi
                echo "saved apart: Ardour's control ${hz:-missing}, not the edit"
                exit 3
            fi
            values=$(saved_values "$dir/session/session.ardour") || { echo "no Frequency in the saved session"; exit 2; }
            set -- $values
            # Ardour's control is normalized; the state holds Hz (400 Hz to 1.4 kHz, logarithmic).
            if awk -v v="$1" -v hz="$2" 'BEGIN { expected = 400 * exp (v * log (1400 / 400)); d = hz / expected - 1; exit ! (v > 0.05 && d < 1e-4 && d > -1e-4) }'; then
                echo "saved: Ardour's control $1, the plug-in's $2 Hz"
                exit 0
            fi
            echo "saved apart: Ardour's control $1, the plug-in's $2 Hz"
            exit 3
        fi
        shoot after-quit
        kill -0 "$ardour" 2> /dev/null && { echo "Ardour neither quit nor asked"; exit 2; }
        echo "Ardour quit without asking"
        exit 1
    )
}

# stage NAME: runs it, and once more on a fresh Ardour and X server when
# Ardour stalled there (2: it never got that far, or its GUI took no input;
# on a busy machine its quit dialog can take no key for minutes). Returns
# what the last run returned.
stage() {
    run "$1" "$1"
    local result=$?
    if [ $result -eq 2 ]; then
        printf '(Ardour stalled; once more on a fresh Ardour) %s: ' "$1"
        run "$1-again" "$1"
        result=$?
    fi
    return $result
}

status=0
if [ "$mode" = control ] || [ "$mode" = both ]; then
    printf 'control (no drag): '
    stage control
    case $? in 1) ;; 0) status=1 ;; *) exit 2 ;; esac
fi
if [ "$mode" = drag ] || [ "$mode" = both ]; then
    printf 'drag: '
    stage drag
    case $? in 0) ;; 1|3) status=1 ;; *) exit 2 ;; esac
fi
if [ "$mode" = touch ] || [ "$mode" = both ]; then
    printf 'touch: '
    stage touch
    case $? in 0) ;; 1) status=1 ;; *) exit 2 ;; esac
fi
exit $status
