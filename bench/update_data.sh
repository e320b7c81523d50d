#!/bin/bash
# varnoth-cli update-data and location databases beside libloc, paired and
# interleaved where two programs are compared, wall times from bash's
# EPOCHREALTIME, medians and their ratios:
#
# - convert: DATABASE (Debian's libloc-database, 1.29 million networks)
#   converted ROUNDS times without the signature check: wall time, CPU time,
#   peak memory, and the program's own split (reading through libloc,
#   building the files, writing them); beside libloc_ref's walk over every
#   network, the part no converter can save. Then once with the signature
#   check (/var/lib/location/signing-key.pem, through OpenSSL), whose time is
#   reported apart, beside libloc's own check of it (`location verify`).
# - lookups: COUNT addresses (make_addresses) through locate --asn on the
#   converted files against the shipped ones.
# - per call: `location lookup ADDRESS` (Python) against
#   `varnoth-cli locate --asn ADDRESS` on the converted files, whole processes.
# - database: when locate reads a location database itself (--database
#   FILE.db), the same COUNT addresses against libloc_ref on the same file.
#
#   bench/update_data.sh BUILD_DIR [DATABASE]
#
# Knobs: COUNT (1000000), ROUNDS (5), CALLS (30).
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:?usage: $0 BUILD_DIR [DATABASE]}" && pwd)
database=${2:-/usr/share/libloc-location/location.db}
cli=$build/bin/varnoth-cli ref=$build/bench/libloc_ref make_addresses=$build/bench/make_addresses
count=${COUNT:-1000000} rounds=${ROUNDS:-5} calls=${CALLS:-30}
for file in "$cli" "$ref" "$make_addresses" "$database" "$build/bin/GeoIPCountry.dat"; do
    [ -e "$file" ] || { echo "missing: $file (build varnoth_cli, libloc_ref, make_addresses; Debian libloc-database)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

elapsed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    local end=$EPOCHREALTIME
    echo $(( (${end/./} - ${start/./}) ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.0f ms", a / 1000 }'; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo "== convert $database (no signature check), $rounds rounds"
: >"$work/walls"
for ((i = 0; i < rounds; i++)); do
    rm -rf "$work/out"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$cli" update-data --from "$database" --to "$work/out" --no-verify >"$work/said"
    read -r wall user sys peak <"$work/time"
    echo "$wall" >>"$work/walls"
    echo "  round $i: wall ${wall} s, CPU $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') s, peak $((peak / 1024)) MB; $(tail -n 1 "$work/said")"
done
echo "  median wall: $(median <"$work/walls") s (goal: at most 3 s and 300 MB)"
echo "  libloc's own walk over every network: $("$ref" --enumerate "$database")"
key=/var/lib/location/signing-key.pem
if [ -r "$key" ]; then
    rm -rf "$work/signed"
    if "$cli" update-data --from "$database" --to "$work/signed" --key "$key" >"$work/said" 2>&1; then
        echo "  with the signature check: $(sed -n 2p "$work/said")"
    else
        echo "  signature check: $(cat "$work/said")"
    fi
    # libloc's own check of the same signature (loc_database_verify), apart.
    start=$EPOCHREALTIME
    verified=no
    location --database "$database" --public-key "$key" verify 2>&1 | grep -q "successfully verified" && verified=yes
    end=$EPOCHREALTIME
    echo "  libloc's check (location verify, whole process): $(ms $(( ${end/./} - ${start/./} ))), verified: $verified"
fi

echo "== $count lookups (locate --asn): converted files against the shipped ones"
"$make_addresses" "$count" >"$work/addresses"
converted=(--database "$work/out/GeoIPCountry.dat" --database6 "$work/out/GeoIPv6Country.dat"
    --asn-database "$work/out/GeoIPASNum.dat" --asn-database6 "$work/out/GeoIPASNumv6.dat")
shipped=(--database "$build/bin/GeoIPCountry.dat" --database6 "$build/bin/GeoIPv6Country.dat"
    --asn-database "$build/bin/GeoIPASNum.dat" --asn-database6 "$build/bin/GeoIPASNumv6.dat")
: >"$work/a" && : >"$work/b"
for ((i = 0; i < rounds; i++)); do
    if ((i % 2)); then
        elapsed "$cli" locate --asn "${shipped[@]}" <"$work/addresses" >>"$work/b"
        elapsed "$cli" locate --asn "${converted[@]}" <"$work/addresses" >>"$work/a"
    else
        elapsed "$cli" locate --asn "${converted[@]}" <"$work/addresses" >>"$work/a"
        elapsed "$cli" locate --asn "${shipped[@]}" <"$work/addresses" >>"$work/b"
    fi
done
a=$(median <"$work/a") b=$(median <"$work/b")
echo "  converted $(ms "$a"), shipped $(ms "$b"): ratio $(ratio "$a" "$b") (goal: at most 1.05)"

echo "== one address per process, $calls calls: location lookup against varnoth-cli locate --asn"
: >"$work/a" && : >"$work/b"
for ((i = 0; i < calls; i++)); do
    elapsed location --database "$database" lookup 8.8.8.8 >>"$work/a"
    elapsed "$cli" locate --asn "${converted[@]}" 8.8.8.8 >>"$work/b"
done
a=$(median <"$work/a") b=$(median <"$work/b")
echo "  location lookup $(ms "$a"), varnoth-cli locate --asn $(ms "$b"): $(ratio "$a" "$b") times"

echo "== --database FILE.db: locate --asn through libloc against libloc_ref, $count addresses"
if "$cli" locate --asn --database "$database" 8.8.8.8 >/dev/null 2>&1; then
    : >"$work/a" && : >"$work/b"
    for ((i = 0; i < rounds; i++)); do
        elapsed "$cli" locate --asn --database "$database" <"$work/addresses" >>"$work/a"
        elapsed "$ref" "$database" <"$work/addresses" >>"$work/b"
    done
    a=$(median <"$work/a") b=$(median <"$work/b")
    echo "  varnoth-cli $(ms "$a"), libloc_ref $(ms "$b"): ratio $(ratio "$a" "$b") (goal: at most 1.1)"
else
    echo "  locate does not read location databases here"
fi
