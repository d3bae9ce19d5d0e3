#!/usr/bin/env bash
# Starts the built standalone application on a private X server and checks that its window
# shows the editor's page: the lit RETRO circuit button and the Bypass button are drawn in
# the page's teal, which nothing else on screen uses.
set -euo pipefail

app=$1
teal="rgb(43,240,208)"
min_teal_pixels=1500

work=$(mktemp -d)
export HOME=$work GSETTINGS_BACKEND=memory
xvfb_pid=""
app_pid=""
stop() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    stop "$app_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    display=$(head -n 1 "$work/displayfd" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$display"

"$app" > "$work/app.log" 2>&1 &
app_pid=$!

teal_pixels=0
for _ in $(seq 60); do
    sleep 0.5
    kill -0 "$app_pid" 2>/dev/null || { echo "the application exited"; cat "$work/app.log"; exit 1; }
    window=$(xdotool search --name "^Quorvane Sorvex$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] || continue
    import -window "$window" "$work/window.png" 2>/dev/null || continue
    teal_pixels=$(convert "$work/window.png" -fuzz 10% -fill black +opaque "$teal" -fill white -opaque "$teal" \
                  -format "%[fx:round(mean*w*h)]" info:)
    [ "$teal_pixels" -ge "$min_teal_pixels" ] && break
done

echo "teal pixels in the window: $teal_pixels"
[ "$teal_pixels" -ge "$min_teal_pixels" ]
