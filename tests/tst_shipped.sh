#!/bin/bash
# What the package ships, installed from this build into a temporary prefix:
# every executable is hardened (position independent, relocations read-only
# and bound at start, stack protector), and no installed file names the
# folders it was built in, so that builds of one commit in different folders
# agree.
#
#   tst_shipped.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

source=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

executables=
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
    name=${file#"$prefix"/}
    executables="$executables $name"
    # Read whole: grep -q would stop readelf with a broken pipe.
    header=$(readelf -hW "$file") segments=$(readelf -lW "$file")
    dynamic=$(readelf -dW "$file") symbols=$(readelf --dyn-syms -W "$file")
    grep -q 'Type: *DYN' <<<"$header" || fail "$name is not position independent"
    grep -q GNU_RELRO <<<"$segments" || fail "$name has no read-only relocations"
    grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" \
        || fail "$name binds its symbols lazily"
    grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
done < <(find "$prefix" -type f -print0)
[ -n "$executables" ] || fail "no executable installed"

for dir in "$source" "$build"; do
    named=$(grep -rlaF -- "$dir" "$prefix" | sed "s|^$prefix/||" | paste -sd " ") || true
    [ -z "$named" ] || fail "$named name the folder $dir"
done

[ "$failed" = 0 ] || exit 1
echo "PASS: hardened and free of build folders:$executables"
