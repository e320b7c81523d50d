#!/bin/sh
# The shared core includes nothing of Qt and nothing from the programs' own
# folders, so that both programs can use it as it is:
#
#   core_is_plain.sh CORE_DIR
set -eu
core=${1:?usage: $0 CORE_DIR}
found=$(grep -rn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$core" \
    --include='*.h' --include='*.cpp' --include='*.in' \
    | grep -E '[<"](Q[A-Za-z]*|Qt[A-Za-z]*/[^>"]*|(app|cli|platform|geoip|result|about|resources|tools|tests|bench|fuzz)/[^>"]*)[>"]' || true)
if [ -n "$found" ]; then
    echo "FAIL: core/ includes from Qt or from a program's folder:" >&2
    echo "$found" >&2
    exit 1
fi
[ -n "$(find "$core" -name '*.h' -o -name '*.cpp' | head -n 1)" ] || { echo "FAIL: no sources in $core" >&2; exit 1; }
echo "PASS: core/ includes only itself and the standard and system libraries"
