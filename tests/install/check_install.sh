#!/usr/bin/env bash
# Installs a build into a fresh temporary prefix with `cmake --install` and
# checks what landed: bin/quillory (one file that needs nothing beyond libc
# at run time, and answers --version and --help), the manual page
# share/man/man1/quillory.1 (rendered by man -l and by groff without a
# warning), and share/doc/quillory/ with the README and the sample door.cfg.
#   tests/install/check_install.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
problems=0
problem() { echo "install check: $*" >&2; problems=$((problems + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null

expected="$(printf '%s\n' bin/quillory share/doc/quillory/README.md share/doc/quillory/door.cfg \
  share/man/man1/quillory.1 | sort)"
landed="$(cd "$prefix" && find . -type f -printf '%P\n' | sort)"
[[ "$landed" == "$expected" ]] || problem "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$landed"))"

program="$prefix/bin/quillory"
[[ -x "$program" ]] || problem "bin/quillory is not executable"
# Only the C library (and its loader) at run time.
needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')"
[[ "$needed" == "ld-linux-x86-64.so.2 libc.so.6 " || "$needed" == "libc.so.6 " ]] ||
  problem "bin/quillory needs more than libc: $needed"
version="$(grep -m1 -oP 'project\(quillory VERSION \K[0-9.]+' "$source_dir/CMakeLists.txt")"
[[ "$("$program" --version)" == "quillory $version" ]] || problem "--version: $("$program" --version)"
"$program" --help | grep -q '^Usage: quillory CONFIG' || problem "--help gives no usage text"

cmp -s "$prefix/share/doc/quillory/README.md" "$source_dir/README.md" || problem "README.md is not the source's"
cmp -s "$prefix/share/doc/quillory/door.cfg" "$source_dir/doc/door.cfg" || problem "door.cfg is not the sample"

page="$prefix/share/man/man1/quillory.1"
warnings="$(groff -man -ww -z "$page" 2>&1)"
[[ -z "$warnings" ]] || problem "groff warns about the manual page: $warnings"
rendered="$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" 2>"$prefix/man-warnings")"
[[ ! -s "$prefix/man-warnings" ]] || problem "man -l warns: $(cat "$prefix/man-warnings")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS ENVIRONMENT 'EXIT STATUS' FILES; do
  grep -q "^$section\$" <<<"$rendered" || problem "the manual page has no section $section"
done
grep -q "quillory $version" <<<"$rendered" || problem "the manual page does not carry version $version"
# The place the build was configured for (a package installs there, from a
# staging directory).
configured="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
grep -q "$configured/share/doc/quillory/door.cfg" <<<"$rendered" || problem "the manual page does not name the sample's place"
# Nothing of the source (an unreplaced @VARIABLE@, a raw request) shows.
if grep -nE '@[A-Z_]+@|^\.' <<<"$rendered"; then problem "the manual page shows source text"; fi

if ((problems > 0)); then exit 1; fi
echo "install check: $(wc -l <<<"$landed") files in a fresh prefix, as expected"
