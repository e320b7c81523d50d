#!/bin/bash
# varnoth-cli locate side by side with the GeoIP legacy C library, in one run:
#
# - bulk: COUNT random public addresses (80 % IPv4, 20 % IPv6, from
#   make_addresses) read from a file, answers to /dev/null; varnoth-cli locate
#   against geoip_bulk_ref, a C program doing the same with the library in
#   its memory-cache mode. Both must print the same answers. Peak memory of
#   each from /usr/bin/time (%M).
# - per call: `varnoth-cli locate 8.8.8.8` (its default databases) against
#   `geoiplookup -f V4FILE 8.8.8.8` on the same file, whole processes.
#
# Runs are paired: the two programs take turns, the first of a pair changing
# each round, so that a busy machine slows both alike. Wall times come from
# bash's EPOCHREALTIME around each run; the medians and their ratio are
# printed. When hyperfine is installed, it times the same commands as well.
#
#   bench/cli_locate.sh BUILD_DIR [V4FILE V6FILE]
#
# The databases default to varnoth-cli's own (BUILD_DIR/bin/GeoIPCountry.dat,
# GeoIPv6Country.dat), else Debian's geoip-database files. Knobs: COUNT
# (1000000), ROUNDS (bulk pairs, 5), CALLS (per-call pairs, 200).
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:?usage: $0 BUILD_DIR [V4FILE V6FILE]}" && pwd)
cli=$build/bin/varnoth-cli
ref=$build/bench/geoip_bulk_ref
make_addresses=$build/bench/make_addresses
count=${COUNT:-1000000}
rounds=${ROUNDS:-5}
calls=${CALLS:-200}

if [ $# -ge 3 ]; then
    v4=$(realpath "$2") v6=$(realpath "$3")
elif [ -f "$build/bin/GeoIPCountry.dat" ] && [ -f "$build/bin/GeoIPv6Country.dat" ]; then
    v4=$build/bin/GeoIPCountry.dat v6=$build/bin/GeoIPv6Country.dat
else
    v4=/usr/share/GeoIP/GeoIP.dat v6=/usr/share/GeoIP/GeoIPv6.dat
fi
for file in "$cli" "$make_addresses" "$v4" "$v6"; do
    [ -e "$file" ] || { echo "missing: $file" >&2; exit 1; }
done
[ -x "$ref" ] || { echo "missing: $ref (libGeoIP was not found when the build was configured: install libgeoip-dev)" >&2; exit 1; }
command -v geoiplookup >/dev/null || { echo "geoiplookup is missing (Debian: geoip-bin)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# varnoth-cli finds its default databases beside itself: a copy of it with the
# two files under their default names, unless they are its own already.
if [ "$v4" = "$build/bin/GeoIPCountry.dat" ] && [ "$v6" = "$build/bin/GeoIPv6Country.dat" ]; then
    single=$cli
else
    mkdir "$work/bin"
    cp "$cli" "$work/bin/varnoth-cli"
    ln -s "$v4" "$work/bin/GeoIPCountry.dat"
    ln -s "$v6" "$work/bin/GeoIPv6Country.dat"
    single=$work/bin/varnoth-cli
fi

# Microseconds that the command given takes, its output thrown away.
elapsed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    local end=$EPOCHREALTIME
    echo $(( (${end/./} - ${start/./}) ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
scaled() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

echo "Databases: $v4 ($(stat -c %s "$v4") bytes), $v6 ($(stat -c %s "$v6") bytes)"

# Bulk.
addresses=$work/addresses.txt
"$make_addresses" "$count" > "$addresses"
run_cli() { "$cli" locate --database "$v4" --database6 "$v6" < "$addresses"; }
run_ref() { "$ref" "$v4" "$v6" < "$addresses"; }
run_cli > "$work/cli.txt"
run_ref > "$work/ref.txt"
if cmp -s "$work/cli.txt" "$work/ref.txt"; then
    echo "Bulk answers: the same from both ($(wc -l < "$work/cli.txt") lines)"
else
    echo "Bulk answers DIFFER: diff $work/cli.txt $work/ref.txt" >&2
    trap - EXIT
    exit 1
fi
: > "$work/bulk_cli" ; : > "$work/bulk_ref"
for round in $(seq "$rounds"); do
    if [ $((round % 2)) = 1 ]; then
        elapsed run_ref >> "$work/bulk_ref"; elapsed run_cli >> "$work/bulk_cli"
    else
        elapsed run_cli >> "$work/bulk_cli"; elapsed run_ref >> "$work/bulk_ref"
    fi
done
bulk_ref=$(median < "$work/bulk_ref") bulk_cli=$(median < "$work/bulk_cli")
peak_ref=$(peak "$ref" "$v4" "$v6" < "$addresses")
peak_cli=$(peak "$cli" locate --database "$v4" --database6 "$v6" < "$addresses")
limit=$(( ($(stat -c %s "$v4") + $(stat -c %s "$v6")) / 1024 + 16 * 1024 ))
echo "Bulk, $count addresses, $rounds paired runs, median wall time and peak memory:"
printf '  %-44s %8.3f s  %7d KB\n' "geoip_bulk_ref (libGeoIP, memory cache)" "$(scaled "$bulk_ref" 1000000)" "$peak_ref"
printf '  %-44s %8.3f s  %7d KB\n' "varnoth-cli locate" "$(scaled "$bulk_cli" 1000000)" "$peak_cli"
echo "  time ratio $(ratio "$bulk_cli" "$bulk_ref") (goal at most 0.5, aim 0.3); memory $peak_cli KB of at most $limit KB"

# Per call.
: > "$work/call_cli" ; : > "$work/call_ref"
for round in $(seq "$calls"); do
    if [ $((round % 2)) = 1 ]; then
        elapsed geoiplookup -f "$v4" 8.8.8.8 >> "$work/call_ref"; elapsed "$single" locate 8.8.8.8 >> "$work/call_cli"
    else
        elapsed "$single" locate 8.8.8.8 >> "$work/call_cli"; elapsed geoiplookup -f "$v4" 8.8.8.8 >> "$work/call_ref"
    fi
done
call_ref=$(median < "$work/call_ref") call_cli=$(median < "$work/call_cli")
echo "One address per process, $calls paired runs, median wall time:"
printf '  %-44s %8.2f ms\n' "geoiplookup -f V4FILE 8.8.8.8" "$(scaled "$call_ref" 1000)"
printf '  %-44s %8.2f ms\n' "varnoth-cli locate 8.8.8.8" "$(scaled "$call_cli" 1000)"
echo "  time ratio $(ratio "$call_cli" "$call_ref") (goal at most 1.0)"

if command -v hyperfine >/dev/null; then
    echo "hyperfine on the same commands:"
    hyperfine -N --warmup 3 --runs "$calls" "geoiplookup -f $v4 8.8.8.8" "$single locate 8.8.8.8"
    hyperfine --warmup 1 --runs "$rounds" \
        "$ref $v4 $v6 < $addresses" "$cli locate --database $v4 --database6 $v6 < $addresses"
fi
