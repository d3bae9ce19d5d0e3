#!/usr/bin/env bash
# Installs the build into a scratch prefix, as a user's `cmake --install` does, and checks
# that lib/vst3 receives the whole bundle as built, its programs still executable.
set -euo pipefail

build_dir=$1
bundle=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

installed="$prefix/lib/vst3/$(basename "$bundle")"
diff -r "$bundle" "$installed"

for program in "$installed"/Contents/*-linux/*; do
    [ -x "$program" ] || { echo "not executable: $program" >&2; exit 1; }
done
