#!/bin/bash
# varnoth-cli locate --asn and .mmdb files side by side with the C libraries,
# paired and interleaved (the first of a pair changing each round), wall
# times from bash's EPOCHREALTIME, medians and their ratios:
#
# - asn: COUNT addresses (80 % IPv4, from make_addresses) with --asn against
#   geoip_asn_ref (the GeoIP legacy library, memory cache, the same country
#   and AS files); both must print the same bytes. Peak memory of each.
# - mmdb: the same addresses from one .mmdb country file against mmdb_ref
#   (libmaxminddb, MMDB_MODE_MMAP, the same file); the same bytes again; and
#   how often the .mmdb file's country agrees with the legacy files'.
# - stdin: 1, 1000, 100000 and COUNT lines on standard input, from the .mmdb
#   file, against mmdb_ref.
# - floor: BIG addresses (tsv, and json) against locate_floor, which reads,
#   splits, parses and writes without a lookup; and json against tsv.
# - per call: `varnoth-cli locate 8.8.8.8` against `geoiplookup -f` on the same
#   file, whole processes.
# - asn against tsv: BIG addresses with --asn against the plain run.
#
#   bench/cli_asn.sh BUILD_DIR [MMDB]
#
# MMDB defaults to the build's copy of ip-location-db's
# geo-whois-asn-country.mmdb (make deps). Knobs: COUNT (1000000), BIG
# (10000000), ROUNDS (5), CALLS (100).
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:?usage: $0 BUILD_DIR [MMDB]}" && pwd)
mmdb=${2:-$build/deps/geo-whois-asn-country-mmdb/package/geo-whois-asn-country.mmdb}
cli=$build/bin/varnoth-cli
v4=$build/bin/GeoIPCountry.dat v6=$build/bin/GeoIPv6Country.dat
as4=$build/bin/GeoIPASNum.dat as6=$build/bin/GeoIPASNumv6.dat
asn_ref=$build/bench/geoip_asn_ref mmdb_ref=$build/bench/mmdb_ref floor=$build/bench/locate_floor
make_addresses=$build/bench/make_addresses
count=${COUNT:-1000000} big=${BIG:-10000000} rounds=${ROUNDS:-5} calls=${CALLS:-100}
for file in "$cli" "$v4" "$v6" "$as4" "$as6" "$mmdb" "$asn_ref" "$mmdb_ref" "$floor" "$make_addresses"; do
    [ -e "$file" ] || { echo "missing: $file (make deps; build the bench targets; libgeoip-dev, libmaxminddb-dev)" >&2; exit 1; }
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
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

# pair NAME_A NAME_B N: runs the functions a and b in turn N times each;
# prints both medians (ms) and the ratio a/b.
pair() {
    : > "$work/a"; : > "$work/b"
    for round in $(seq "$3"); do
        if [ $((round % 2)) = 1 ]; then elapsed b >> "$work/b"; elapsed a >> "$work/a"
        else elapsed a >> "$work/a"; elapsed b >> "$work/b"; fi
    done
    local ma mb
    ma=$(median < "$work/a") mb=$(median < "$work/b")
    printf '  %-46s %10.2f ms\n  %-46s %10.2f ms\n  ratio %s\n' "$1" "$(awk -v v="$ma" 'BEGIN{print v/1000}')" \
        "$2" "$(awk -v v="$mb" 'BEGIN{print v/1000}')" "$(ratio "$ma" "$mb")"
}

same() {
    if cmp -s "$1" "$2"; then echo "  answers: the same bytes ($(wc -l < "$1") lines)"
    else echo "  answers DIFFER: $1 $2" >&2; trap - EXIT; exit 1; fi
}

addresses=$work/addresses.txt
"$make_addresses" "$count" > "$addresses"

echo "asn: $count addresses, --asn against the GeoIP legacy library (memory cache), same files"
a() { "$cli" locate --asn < "$addresses"; }
b() { "$asn_ref" "$v4" "$v6" "$as4" "$as6" < "$addresses"; }
a > "$work/cli.txt"; b > "$work/ref.txt"; same "$work/cli.txt" "$work/ref.txt"
pair "varnoth-cli locate --asn" "geoip_asn_ref" "$rounds"
limit=$(( ($(stat -c %s "$v4") + $(stat -c %s "$v6") + $(stat -c %s "$as4") + $(stat -c %s "$as6")) / 1024 + 16 * 1024 ))
echo "  peak memory: varnoth-cli $(peak "$cli" locate --asn < "$addresses") KB (at most $limit KB)," \
     "geoip_asn_ref $(peak "$asn_ref" "$v4" "$v6" "$as4" "$as6" < "$addresses") KB"

echo "mmdb: $count addresses from $(basename "$mmdb") against libmaxminddb (MMDB_MODE_MMAP)"
a() { "$cli" locate --database "$mmdb" < "$addresses"; }
b() { "$mmdb_ref" "$mmdb" < "$addresses"; }
a > "$work/mcli.txt"; b > "$work/mref.txt"; same "$work/mcli.txt" "$work/mref.txt"
pair "varnoth-cli locate --database FILE.mmdb" "mmdb_ref" "$rounds"
echo "  peak memory: varnoth-cli $(peak "$cli" locate --database "$mmdb" < "$addresses") KB" \
     "(file $(( $(stat -c %s "$mmdb") / 1024 )) KB), mmdb_ref $(peak "$mmdb_ref" "$mmdb" < "$addresses") KB"
paste <(cut -f 1,2 "$work/cli.txt") <(cut -f 2 "$work/mcli.txt") | awk -F'\t' '
    { f = index($1, ":") ? 6 : 4; n[f]++; if ($2 == $3) s[f]++; if ($2 != "--" && $3 != "--") { k[f]++; if ($2 == $3) t[f]++ } }
    END { printf "  agreement with the legacy country files: IPv4 %.2f %%, IPv6 %.2f %%, all %.2f %%;", 100*s[4]/n[4], 100*s[6]/n[6], 100*(s[4]+s[6])/(n[4]+n[6])
          printf " where both know a country: IPv4 %.2f %%, IPv6 %.2f %%\n", 100*t[4]/k[4], 100*t[6]/k[6] }'

echo "stdin: lines on standard input from the .mmdb file against mmdb_ref"
for lines in 1 1000 100000 "$count"; do
    head -n "$lines" "$addresses" > "$work/part.txt"
    a() { "$cli" locate --database "$mmdb" < "$work/part.txt"; }
    b() { "$mmdb_ref" "$mmdb" < "$work/part.txt"; }
    n=$rounds; [ "$lines" -le 1000 ] && n=$calls
    echo " $lines lines:"
    pair "varnoth-cli locate --database FILE.mmdb" "mmdb_ref" "$n"
done

echo "floor: $big addresses against reading, splitting, inet_pton and writing alone"
"$make_addresses" "$big" > "$work/big.txt"
a() { "$cli" locate < "$work/big.txt"; }
b() { "$floor" < "$work/big.txt"; }
pair "varnoth-cli locate (tsv)" "locate_floor" 3
a() { "$cli" locate --format json < "$work/big.txt"; }
b() { "$cli" locate < "$work/big.txt"; }
pair "varnoth-cli locate --format json" "varnoth-cli locate (tsv)" 3
a() { "$cli" locate --asn < "$work/big.txt"; }
b() { "$floor" < "$work/big.txt"; }
pair "varnoth-cli locate --asn" "locate_floor" 3
a() { "$cli" locate --asn < "$work/big.txt"; }
b() { "$cli" locate < "$work/big.txt"; }
pair "varnoth-cli locate --asn" "varnoth-cli locate (tsv)" 3
echo "  (goal: --asn at most 1.6x tsv)"

echo "per call: one address per process"
a() { "$cli" locate 8.8.8.8; }
b() { geoiplookup -f "$v4" 8.8.8.8; }
pair "varnoth-cli locate 8.8.8.8" "geoiplookup -f GeoIPCountry.dat 8.8.8.8" "$calls"
a() { "$cli" locate --asn 8.8.8.8; }
b() { geoiplookup -f "$as4" 8.8.8.8; }
pair "varnoth-cli locate --asn 8.8.8.8" "geoiplookup -f GeoIPASNum.dat 8.8.8.8" "$calls"
