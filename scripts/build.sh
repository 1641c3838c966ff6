#!/usr/bin/env bash
# Builds the door (and its tests) into build/: scripts/build.sh [ninja targets]
# scripts/build.sh dos builds the door for a DOS PC (scripts/build-dos.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
# The door for a DOS PC: build/dos/QUILLORY.COM.
if [[ "${1:-}" == dos ]]; then exec bash "$root/scripts/build-dos.sh"; fi
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_BENCH=ON >/dev/null
ninja -C "$root/build" -j"$(nproc)" "$@"
