#!/usr/bin/env bash
# Installs what is missing, builds the program, its engine library and the
# command-line tool (not the tests), and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- vekdemo vektool
exec "$root/build/app/vekdemo" "$@"
