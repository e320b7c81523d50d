#!/bin/bash
# varnoth-cli locate's output forms side by side, in one run: COUNT random
# public addresses (make_addresses) read from a file, answers to /dev/null,
# --format json and --format csv each paired with the default tsv. Each pair's
# runs take turns, the first of a pair changing each round, so that a busy
# machine slows both alike; the medians of the CPU times (user + system, from
# /usr/bin/time) and their ratio are printed. The goal: each form at most
# 1.15 times tsv.
#
#   bench/cli_formats.sh BUILD_DIR
#
# The databases are the program's own. Knobs: COUNT (10000000), ROUNDS (5),
# ASN (set: with --asn).
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
cli=$build/bin/varnoth-cli
make_addresses=$build/bench/make_addresses
count=${COUNT:-10000000}
rounds=${ROUNDS:-5}
asn=${ASN:+--asn}
for file in "$cli" "$make_addresses" "$build/bin/GeoIPCountry.dat" "$build/bin/GeoIPv6Country.dat"; do
    [ -e "$file" ] || { echo "missing: $file" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian: time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
addresses=$work/addresses.txt
"$make_addresses" "$count" > "$addresses"

# CPU seconds (user + system) of one run, its answers thrown away.
cpu() { /usr/bin/time -f '%U %S' "$cli" locate $asn --format "$1" < "$addresses" 2>&1 >/dev/null | tail -n 1 |
    awk '{ printf "%.3f\n", $1 + $2 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "locate $asn on $count addresses, $rounds paired runs each, median CPU seconds:"
for format in json csv; do
    : > "$work/tsv"; : > "$work/other"
    for round in $(seq "$rounds"); do
        if [ $((round % 2)) = 1 ]; then
            cpu tsv >> "$work/tsv"; cpu "$format" >> "$work/other"
        else
            cpu "$format" >> "$work/other"; cpu tsv >> "$work/tsv"
        fi
    done
    tsv=$(median < "$work/tsv") other=$(median < "$work/other")
    printf '  %-5s %7.3f s   tsv %7.3f s   ratio %.3f (goal at most 1.15)\n' "$format" "$other" "$tsv" \
        "$(awk -v a="$other" -v b="$tsv" 'BEGIN { print a / b }')"
done
