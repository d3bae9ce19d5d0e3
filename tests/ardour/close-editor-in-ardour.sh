#!/usr/bin/env bash
#
# Manual reproduction in a real DAW: open the Sorvex editor from Ardour 7's
# mixer, click into the page, close the window, and do it again, many times,
# in several fresh Ardour sessions. Reports whether Ardour survived each
# session and any "X Window System error" it printed before dying.
#
# Runs headless on a private Xvfb display with openbox as window manager and
# Ardour's "None (Dummy)" audio backend, with a throwaway HOME, so neither a
# sound card nor the user's own Ardour configuration is involved.
#
# Usage:
#   tests/ardour/close-editor-in-ardour.sh [BUNDLE.vst3] [SESSIONS] [CLOSES]
#
#   BUNDLE.vst3  plug-in bundle to test
#                (default: build/Sorvex_artefacts/Release/VST3/Quorvane Sorvex.vst3)
#   SESSIONS     fresh Ardour sessions to run (default 5, or $SESSIONS)
#   CLOSES       open/click/close cycles per session (default 30, or $CLOSES)
#
# Environment:
#   OUT_DIR      where logs, sessions and screenshots go (default /tmp/ardour-close-loop)
#   SCREENSHOTS  none | first (first cycle of each session, the default) | all
#   PAGE_WAIT    seconds to let the page show before clicking it (default 2)
#   CLICK_WAIT   seconds between the click into the page and the close (default 0.5)
#   CLOSE_WAIT   seconds to wait after a close before reopening (default 1)
#   CLOSE_WITH   button (the title bar's close button, the default) | alt-f4
#   PROCESSOR_X, PROCESSOR_Y
#                where to double-click the plug-in in the mixer, relative to
#                Ardour's main window (see mixer.png if the editor never opens)
#
# Exit status: 0 if Ardour survived every session, 1 if it died in any,
# 2 if the script itself could not drive Ardour (window not found, ...).
#
# Needs root (or sudo) the first time, to apt-get install Ardour and friends.

set -uo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_ROOT=$(cd "$SCRIPT_DIR/../.." && pwd)

BUNDLE=${1:-"$REPO_ROOT/build/Sorvex_artefacts/Release/VST3/Quorvane Sorvex.vst3"}
SESSIONS=${2:-${SESSIONS:-5}}
CLOSES=${3:-${CLOSES:-30}}
OUT_DIR=${OUT_DIR:-/tmp/ardour-close-loop}
SCREENSHOTS=${SCREENSHOTS:-first}
PAGE_WAIT=${PAGE_WAIT:-2}
CLICK_WAIT=${CLICK_WAIT:-0.5}
CLOSE_WAIT=${CLOSE_WAIT:-1}
CLOSE_WITH=${CLOSE_WITH:-button}

PLUGIN_NAME="Quorvane Sorvex"
HELPER_NAME="sorvex-webview-host"
SCREEN_SIZE=1600x1000x24

# Where the plug-in sits in the mixer strip's processor box, relative to the
# top-left corner of Ardour's main window (calibrated from screenshots of
# Ardour 7.3 at its default window size on a 1600x1000 screen: the first
# entry of the only track's processor box, above "Fader").
PROCESSOR_X=${PROCESSOR_X:-339}
PROCESSOR_Y=${PROCESSOR_Y:-207}

# Where to click in the page, as a fraction of the embedded page's size:
# on the DRIVE knob, like a user about to turn it.
PAGE_CLICK_FX=0.105
PAGE_CLICK_FY=0.78

EDITOR_TITLE_REGEX="${PLUGIN_NAME} \\(by .*\\) \\[VST3\\]"
MAIN_TITLE_REGEX=" - Ardour\$"

ARDOUR_HOME="$OUT_DIR/home"
ARDOUR_CONFIG_DIR="$ARDOUR_HOME/.config/ardour7"

# Processes this script started; cleanup ends exactly these (by pid).
XVFB_PID=""
OPENBOX_PID=""
ARDOUR_PID=""

declare -a SESSION_RESULTS=()
TOTAL_CLOSES=0
CRASHES=0
HARNESS_FAILURES=0

log() { printf '[%(%H:%M:%S)T] %s\n' -1 "$*"; }
die() { log "ERROR: $*"; exit 2; }

# ---------------------------------------------------------------- setup

install_packages() {
    local wanted=(ardour xvfb openbox xdotool x11-utils imagemagick procps
                  libwebkit2gtk-4.1-0)
    local missing=() pkg
    for pkg in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" \
            || missing+=("$pkg")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0

    log "installing: ${missing[*]}"
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    "${sudo[@]}" apt-get update \
        && "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" \
        || die "could not install ${missing[*]}"
}

# The plug-in's binary is Contents/x86_64-linux/<name>.so, and the bundle
# must be called <name>.vst3 for hosts to load it, whatever the source is called.
bundle_install_name() {
    local so
    so=$(find "$BUNDLE/Contents/x86_64-linux" -maxdepth 1 -name '*.so' | head -n 1)
    [[ -n $so ]] || die "no Contents/x86_64-linux/*.so in $BUNDLE"
    basename "$so" .so
}

install_bundle() {
    [[ -d $BUNDLE ]] || die "VST3 bundle not found: $BUNDLE"
    INSTALLED_BUNDLE="$ARDOUR_HOME/.vst3/$(bundle_install_name).vst3"
    mkdir -p "$ARDOUR_HOME/.vst3"
    cp -r "$BUNDLE" "$INSTALLED_BUNDLE"
    # Ardour trusts its scan cache only if it is strictly newer than the
    # bundle; a copy made in the same second as the scan would be rescanned.
    find "$INSTALLED_BUNDLE" -exec touch -d '1 minute ago' {} +
    log "installed $BUNDLE as $INSTALLED_BUNDLE"
}

# Index the bundle the way Ardour's own plug-in scan does, so both the
# session tool and the GUI find it without a scan dialog.
scan_bundle() {
    HOME="$ARDOUR_HOME" LD_LIBRARY_PATH=/usr/lib/ardour7 \
        /usr/lib/ardour7/ardour-vst3-scanner -q "$INSTALLED_BUNDLE" \
        > "$OUT_DIR/vst3-scan.log" 2>&1 \
        || die "ardour-vst3-scanner failed, see $OUT_DIR/vst3-scan.log"
}

# Config that skips the new-user wizard and the Audio/MIDI setup dialog:
# ".a7" marks Ardour 7 as run before, and the engine state makes it start
# the Dummy backend on its own. Rewritten before every session so each
# Ardour starts from the same state.
write_ardour_config() {
    mkdir -p "$ARDOUR_CONFIG_DIR"
    touch "$ARDOUR_CONFIG_DIR/.a7"
    rm -f "$ARDOUR_CONFIG_DIR/instant.xml" "$ARDOUR_CONFIG_DIR/ui_config"
    cat > "$ARDOUR_CONFIG_DIR/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="discover-plugins-on-start" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence"
               input-device="" output-device="" sample-rate="48000"
               buffer-size="1024" n-periods="0" input-latency="0"
               output-latency="0" lm-input="" lm-output="" active="1"
               use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
}

prepare_home() {
    rm -rf "$ARDOUR_HOME"
    mkdir -p "$ARDOUR_HOME"
    write_ardour_config
    install_bundle
    scan_bundle
}

# ---------------------------------------------------------------- display

display_is_free() {
    local n=$1
    [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]
}

# Other Xvfb servers may be running here; take the first free number from
# 90 up, and move on if another server grabs it first.
start_display() {
    local n
    for n in $(seq 90 199); do
        display_is_free "$n" || continue
        Xvfb ":$n" -screen 0 "$SCREEN_SIZE" -nolisten tcp > "$SESSION_DIR/xvfb.log" 2>&1 &
        XVFB_PID=$!
        if wait_for_display "$n"; then
            export DISPLAY=":$n"
            HOME="$ARDOUR_HOME" openbox --sm-disable > "$SESSION_DIR/openbox.log" 2>&1 &
            OPENBOX_PID=$!
            sleep 1
            log "display :$n (Xvfb pid $XVFB_PID, openbox pid $OPENBOX_PID)"
            return 0
        fi
        stop_pid "$XVFB_PID"
        XVFB_PID=""
    done
    die "no free X display between :90 and :199"
}

# Ready once the server answers and the display's lock file names our Xvfb
# (not another server that took the same number a moment earlier).
wait_for_display() {
    local n=$1 i
    for i in $(seq 50); do
        kill -0 "$XVFB_PID" 2>/dev/null || return 1
        if [[ $(tr -d ' ' 2>/dev/null < "/tmp/.X$n-lock") == "$XVFB_PID" ]] \
            && xdpyinfo -display ":$n" > /dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

screenshot() {
    local name=$1
    import -display "$DISPLAY" -window root "$SESSION_DIR/shots/$name.png" 2>/dev/null || true
}

# Screenshots of one cycle's steps, per $SCREENSHOTS.
step_screenshot() {
    local cycle=$1 step=$2
    case $SCREENSHOTS in
        all) screenshot "$(printf 'cycle%02d-%s' "$cycle" "$step")" ;;
        first) [[ $cycle -eq 1 ]] && screenshot "$(printf 'cycle%02d-%s' "$cycle" "$step")" ;;
    esac
    return 0
}

# ---------------------------------------------------------------- processes

stop_pid() {
    local pid=$1 i
    [[ -n $pid ]] || return 0
    kill "$pid" 2>/dev/null || return 0
    for i in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

# The editor's helper processes run from the privately installed bundle, so
# their executable path identifies them exactly (they outlive a crashed Ardour).
helper_pids() {
    local exe pid
    for exe in /proc/[0-9]*/exe; do
        pid=${exe#/proc/}; pid=${pid%/exe}
        [[ $(readlink "$exe" 2>/dev/null) == "$ARDOUR_HOME/.vst3/"*"/$HELPER_NAME" ]] \
            && echo "$pid"
    done
}

stop_helpers() {
    local pid
    for pid in $(helper_pids); do stop_pid "$pid"; done
}

# A crashed Ardour stays a zombie until reaped, so kill -0 alone would say
# it is still alive.
ardour_alive() {
    local state
    state=$(ps -o stat= -p "$ARDOUR_PID" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}

stop_session_processes() {
    # Ardour asks about unsaved changes on SIGTERM, so it gets SIGKILL soon after.
    stop_pid "$ARDOUR_PID";  ARDOUR_PID=""
    stop_helpers
    stop_pid "$OPENBOX_PID"; OPENBOX_PID=""
    stop_pid "$XVFB_PID";    XVFB_PID=""
}

on_interrupt() {
    log "interrupted, cleaning up"
    exit 130
}

cleanup() {
    stop_session_processes
}

# ---------------------------------------------------------------- ardour

create_session() {
    local name=$1
    HOME="$ARDOUR_HOME" timeout 120 ardour7-lua "$SCRIPT_DIR/make-session.lua" \
        "$SESSION_DIR/$name" "$name" "$PLUGIN_NAME" > "$SESSION_DIR/make-session.log" 2>&1
    grep -q "^session ready" "$SESSION_DIR/make-session.log" \
        || die "could not create the session, see $SESSION_DIR/make-session.log"
    SESSION_FILE="$SESSION_DIR/$name/$name.ardour"
}

start_ardour() {
    # Ardour's launcher execs the real binary, so $! is Ardour itself.
    HOME="$ARDOUR_HOME" ardour --no-splash --no-announcements "$SESSION_FILE" \
        > "$ARDOUR_LOG" 2>&1 &
    ARDOUR_PID=$!
    log "Ardour pid $ARDOUR_PID, log $ARDOUR_LOG"
}

# Prints the id of the first visible window whose title matches, waiting up
# to $2 seconds; fails if none shows up or Ardour dies meanwhile.
wait_for_window() {
    local title_regex=$1 timeout=$2 id i
    for i in $(seq $((timeout * 10))); do
        ardour_alive || return 1
        id=$(xdotool search --onlyvisible --name "$title_regex" 2>/dev/null | head -n 1)
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

wait_for_window_gone() {
    local title_regex=$1 timeout=$2 i
    for i in $(seq $((timeout * 10))); do
        ardour_alive || return 1
        xdotool search --onlyvisible --name "$title_regex" > /dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# A click that missed the close button could minimise the window instead,
# which would look the same to a search for visible windows.
editor_was_minimised() {
    xprop -id "$EDITOR_WINDOW" WM_STATE 2>/dev/null | grep -q "window state: Iconic"
}

show_mixer() {
    xdotool windowactivate --sync "$MAIN_WINDOW" 2>/dev/null
    xdotool key alt+m
    sleep 1
}

# Double-click the plug-in in the mixer strip's processor box, as a user does.
open_editor_from_mixer() {
    xdotool mousemove --window "$MAIN_WINDOW" "$PROCESSOR_X" "$PROCESSOR_Y"
    xdotool click --repeat 2 --delay 80 1
    EDITOR_WINDOW=$(wait_for_window "$EDITOR_TITLE_REGEX" 10)
}

# The page is the helper's window, XEmbedded somewhere inside Ardour's
# plug-in window. Prints "x y width height" in screen coordinates.
page_geometry() {
    xwininfo -tree -id "$EDITOR_WINDOW" 2>/dev/null \
        | awk -v name="\"$HELPER_NAME\":" '
            $2 == name {
                split($0, fields, ")  ")
                split(fields[2], g, /[ x+]+/)
                print g[5], g[6], g[1], g[2]
                exit
            }'
}

wait_for_page() {
    local i geometry
    for i in $(seq 100); do
        ardour_alive || return 1
        geometry=$(page_geometry)
        [[ -n $geometry ]] && { PAGE_GEOMETRY=$geometry; return 0; }
        sleep 0.1
    done
    return 1
}

# A real (XTEST) click, which moves the keyboard focus into the embedded page.
click_into_page() {
    local x y w h
    read -r x y w h <<< "$PAGE_GEOMETRY"
    xdotool mousemove \
        "$(awk -v o="$x" -v s="$w" -v f="$PAGE_CLICK_FX" 'BEGIN { printf "%d", o + s * f }')" \
        "$(awk -v o="$y" -v s="$h" -v f="$PAGE_CLICK_FY" 'BEGIN { printf "%d", o + s * f }')"
    xdotool click 1
}

# Shows where the click left the X keyboard focus. With XEmbed it stays on
# the plug-in's toplevel window, which forwards keys to the embedded page.
log_keyboard_focus() {
    local focus editor where="outside the plug-in window"
    focus=$(printf '0x%x' "$(xdotool getwindowfocus 2>/dev/null)")
    editor=$(printf '0x%x' "$EDITOR_WINDOW")
    if [[ $focus == "$editor" ]]; then
        where="on the plug-in window"
    elif xwininfo -tree -id "$EDITOR_WINDOW" 2>/dev/null | grep -q "^ *$focus "; then
        where="inside the plug-in window"
    fi
    log "keyboard focus after the click: window $focus, $where"
}

# The close button sits at the right end of openbox's title bar, just above
# the window's top-right corner.
click_close_button() {
    local x y w h
    read -r x y w h < <(xwininfo -id "$EDITOR_WINDOW" 2>/dev/null | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
    [[ -n $h ]] || return 1
    xdotool mousemove $((x + w - 11)) $((y - 11))
    xdotool click 1
}

# Alt+F4 goes to the active window, so make sure that is the plug-in window
# and not Ardour's main window (which would ask to quit).
press_alt_f4() {
    local active
    active=$(xdotool getactivewindow 2>/dev/null)
    if [[ $active != "$EDITOR_WINDOW" ]]; then
        xdotool windowactivate --sync "$EDITOR_WINDOW" 2>/dev/null
    fi
    xdotool key alt+F4
}

close_editor() {
    case $CLOSE_WITH in
        button) click_close_button ;;
        alt-f4) press_alt_f4 ;;
        *) die "CLOSE_WITH must be button or alt-f4" ;;
    esac
}

# Ardour's own X error reports (GTK prints four lines each). The helper
# shares the log but names itself, and what it prints while the script ends
# everything is noise, so only the log written during the loop counts.
ardour_x_errors() {
    head -c "${LOOP_LOG_BYTES:-0}" "$ARDOUR_LOG" \
        | grep -A3 "The program 'ardour[^']*' received an X Window System error"
}

# e.g. "BadWindow (invalid Window parameter) ... request_code 15"
x_error_summary() {
    local errors error request
    errors=$(ardour_x_errors)
    error=$(grep -o "The error was '[^']*'" <<< "$errors" | head -n 1 | sed "s/The error was '\\(.*\\)'/\\1/")
    request=$(grep -o "request_code [0-9]*" <<< "$errors" | head -n 1)
    if [[ -n $error ]]; then
        echo "$error${request:+ ... $request}"
    else
        echo "no X error printed; see $ARDOUR_LOG"
    fi
}

# ---------------------------------------------------------------- one session

# One open / click / close cycle. Sets FAILED_STEP when something goes wrong.
run_cycle() {
    local cycle=$1
    FAILED_STEP=""

    open_editor_from_mixer || { FAILED_STEP="open (editor window did not appear)"; return 1; }
    wait_for_page || { FAILED_STEP="open (page not embedded)"; return 1; }
    sleep "$PAGE_WAIT"
    ardour_alive || { FAILED_STEP="open"; return 1; }
    step_screenshot "$cycle" 1-opened

    click_into_page
    sleep "$CLICK_WAIT"
    ardour_alive || { FAILED_STEP="click"; return 1; }
    [[ $cycle -eq 1 ]] && log_keyboard_focus
    step_screenshot "$cycle" 2-clicked

    close_editor
    wait_for_window_gone "$EDITOR_TITLE_REGEX" 5 || { FAILED_STEP="close"; return 1; }
    editor_was_minimised && { FAILED_STEP="close (window minimised, not closed)"; return 1; }
    sleep "$CLOSE_WAIT"
    ardour_alive || { FAILED_STEP="close"; return 1; }
    step_screenshot "$cycle" 3-closed
    return 0
}

run_session() {
    local number=$1 closes_done=0 cycle result
    SESSION_DIR="$OUT_DIR/session-$number"
    ARDOUR_LOG="$SESSION_DIR/ardour.log"
    rm -rf "$SESSION_DIR"
    mkdir -p "$SESSION_DIR/shots"
    log "=== session $number: $SESSION_DIR"

    write_ardour_config
    start_display
    create_session "sorvex-close-$number"
    start_ardour

    if ! MAIN_WINDOW=$(wait_for_window "$MAIN_TITLE_REGEX" 60); then
        screenshot "ardour-start-failed"
        result="Ardour did not show its main window (see $ARDOUR_LOG and $SESSION_DIR/shots)"
        ardour_alive && HARNESS_FAILURES=$((HARNESS_FAILURES + 1)) || CRASHES=$((CRASHES + 1))
        SESSION_RESULTS+=("session $number: $result")
        stop_session_processes
        return
    fi
    sleep 2
    show_mixer
    screenshot "mixer"

    for cycle in $(seq "$CLOSES"); do
        if ! run_cycle "$cycle"; then
            break
        fi
        closes_done=$cycle
        log "session $number: close $cycle done"
    done
    TOTAL_CLOSES=$((TOTAL_CLOSES + closes_done))
    ardour_alive || sleep 0.5    # let a dying Ardour's last words reach the log
    LOOP_LOG_BYTES=$(stat -c %s "$ARDOUR_LOG")

    if [[ $closes_done -eq $CLOSES ]]; then
        result="$closes_done closes, Ardour alive"
    elif ! ardour_alive; then
        CRASHES=$((CRASHES + 1))
        if [[ $FAILED_STEP == close* ]]; then
            result="died after close $((closes_done + 1)) ($(x_error_summary))"
        else
            result="died during $FAILED_STEP $((closes_done + 1)), after $closes_done closes ($(x_error_summary))"
        fi
        screenshot "after-death"
    else
        HARNESS_FAILURES=$((HARNESS_FAILURES + 1))
        screenshot "stuck"
        result="stuck at $FAILED_STEP $((closes_done + 1)) after $closes_done closes, Ardour alive (see $SESSION_DIR/shots/stuck.png)"
    fi
    SESSION_RESULTS+=("session $number: $result")
    log "session $number: $result"

    ardour_x_errors | sed 's/^/    /'

    stop_session_processes
}

print_summary() {
    echo
    echo "logs: $OUT_DIR/session-*/ardour.log   screenshots: $OUT_DIR/session-*/shots/"
    printf '%s\n' "${SESSION_RESULTS[@]}"
    echo "total: $TOTAL_CLOSES closes in $SESSIONS sessions, $CRASHES crashes"
    [[ $HARNESS_FAILURES -gt 0 ]] && echo "($HARNESS_FAILURES sessions could not be driven to the end)"
    return 0
}

main() {
    [[ $SESSIONS =~ ^[0-9]+$ && $CLOSES =~ ^[0-9]+$ ]] || die "SESSIONS and CLOSES must be numbers"
    BUNDLE=$(cd "$BUNDLE" 2>/dev/null && pwd) || die "VST3 bundle not found: ${1:-$BUNDLE}"

    trap cleanup EXIT
    trap on_interrupt INT TERM

    install_packages
    mkdir -p "$OUT_DIR"
    prepare_home

    local number
    for number in $(seq "$SESSIONS"); do
        run_session "$number"
    done

    print_summary
    [[ $CRASHES -gt 0 ]] && exit 1
    [[ $HARNESS_FAILURES -gt 0 ]] && exit 2
    exit 0
}

main "$@"
