#!/usr/bin/env bash
# Builds the door, its tests and benchmarks into build/ (the `dev` preset of
# CMakePresets.json): scripts/build.sh [ninja targets], e.g.
#   bash scripts/build.sh quillory
# It installs nothing; bash scripts/setup.sh installs what building needs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# scripts/build.sh dos builds the door for a DOS PC, build/dos/QUILLORY.COM,
# with clang and lld (scripts/build-dos.sh).
if [[ "${1:-}" == dos ]]; then exec bash "$root/scripts/build-dos.sh"; fi
for tool in cmake ninja g++ pkg-config; do
  if ! command -v "$tool" >/dev/null; then
    echo "build.sh: $tool is missing; run bash scripts/setup.sh first" >&2
    exit 1
  fi
done
cd "$root"
cmake --preset dev >/dev/null
ninja -C "$root/build" -j"$(nproc)" "$@"
