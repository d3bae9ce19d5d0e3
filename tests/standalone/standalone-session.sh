#!/usr/bin/env bash
# A user's session with the built standalone application, on a private X server with a
# window manager: the window shows the editor's page (the lit RETRO circuit button and the
# Bypass button are drawn in the page's teal, which nothing else on screen uses), then the
# user closes it through the window manager. The application's X traffic runs through a
# protocol tracer: from the moment of closing, no request of the application or of its
# web view helper may fail, the application ends, and so does every helper and web process.
set -euo pipefail

app=$1
teal="rgb(43,240,208)"
min_teal_pixels=1500
exit_patience_steps=300   # tenths of a second

work=$(mktemp -d)
export HOME=$work GSETTINGS_BACKEND=memory
pids=()
release_traced() { :; }
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    release_traced
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$1"; cat "$work/app.log"; exit 1; }

exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    display=$(head -n 1 "$work/displayfd" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.1
done
[ -n "$display" ] || fail "Xvfb did not start"
export DISPLAY=":$display"

openbox --sm-disable > "$work/openbox.log" 2>&1 &
pids+=($!)
# JUCE looks up the window manager's atoms once, when it starts.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || fail "the window manager did not start"

# The tracer listens as a display of its own, the first free one from a hundred above the
# server's, reserved with an X lock file so that tests running side by side pick different
# ones.
reserve_display() {
    local n=$1
    while :; do
        if ( set -o noclobber; printf '%10d\n' "$$" > "/tmp/.X$n-lock" ) 2>/dev/null; then
            [ -e "/tmp/.X11-unix/X$n" ] || { echo "$n"; return; }
            rm -f "/tmp/.X$n-lock"
        fi
        n=$((n + 1))
    done
}
traced=$(reserve_display $((display + 100)))
# The tracer leaves its socket behind.
release_traced() { rm -f "/tmp/.X$traced-lock" "/tmp/.X11-unix/X$traced"; }
xtrace -n -d ":$display" -D ":$traced" -o "$work/x11.log" -- "$app" > "$work/app.log" 2>&1 &
tracer_pid=$!
pids+=("$tracer_pid")

# The window's area on the screen, as import's crop geometry; fails once the window is gone.
window_area() {
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /Width:/ { w = $NF }
        /Height:/ { h = $NF }
        END { if (w == "") exit 1; printf "%sx%s+%s+%s\n", w, h, x, y }'
}

teal_pixels=0
window=""
for _ in $(seq 120); do
    sleep 0.5
    kill -0 "$tracer_pid" 2>/dev/null || fail "the application exited"
    window=$(xdotool search --name "^Quorvane Sorvex$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] || continue
    # JUCE replaces the first window it makes as it starts, and import, given a window that
    # has gone, asks for a click on one instead, holding the server grabbed: the session
    # would hang. The root window never goes, so the window's area is cut out of it.
    area=$(window_area "$window") || continue
    import -window root -crop "$area" +repage "$work/window.png" 2>/dev/null || continue
    teal_pixels=$(convert "$work/window.png" -fuzz 10% -fill black +opaque "$teal" -fill white -opaque "$teal" \
                  -format "%[fx:round(mean*w*h)]" info:)
    [ "$teal_pixels" -ge "$min_teal_pixels" ] && break
done
echo "teal pixels in the window: $teal_pixels"
[ "$teal_pixels" -ge "$min_teal_pixels" ] || fail "the page did not show"

# The application, its web view helper and the helper's web processes.
app_pid=$(pgrep -P "$tracer_pid" | head -n 1)
helper_pid=$(pgrep -P "$app_pid" sorvex-webview | head -n 1 || true)
[ -n "$helper_pid" ] || fail "no web view helper runs"
session_pids=("$app_pid" "$helper_pid" $(pgrep -P "$helper_pid" || true))

# Closing through the window manager, as the window's close button does: the window manager
# asks the application to close the window (WM_DELETE_WINDOW).
lines_before_closing=$(wc -l < "$work/x11.log")
wmctrl -i -c "$window"

for _ in $(seq "$exit_patience_steps"); do
    alive=0
    for pid in "${session_pids[@]}"; do
        state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null || echo gone)
        [ "$state" = gone ] || [ "$state" = Z ] || alive=$((alive + 1))
    done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
done
[ "$alive" -eq 0 ] || fail "$alive of the session's processes still run after closing: ${session_pids[*]}"

errors=$(tail -n "+$((lines_before_closing + 1))" "$work/x11.log" | grep -E '^[0-9]+:>:[0-9a-f]+:Error' || true)
[ -z "$errors" ] || fail "X errors while closing:
$errors"
echo "closed cleanly: ${#session_pids[@]} processes ended, no X errors"
