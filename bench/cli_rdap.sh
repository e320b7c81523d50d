#!/bin/bash
# varnoth-cli rdap side by side with curl, whole processes, in one run:
#
# - one RDAP object from a loopback HTTPS server (openssl s_server -WWW with a
#   CA and certificate made here): `varnoth-cli rdap --no-follow --server
#   https://127.0.0.1:PORT/ --cacert CA example.test` against `curl -s
#   --cacert CA https://127.0.0.1:PORT/domain/example.test`, the same object
#   over the same TLS. Goal: at most 1.3 times curl's time.
# - `varnoth-cli locate 8.8.8.8` against `geoiplookup -f V4FILE 8.8.8.8`, so
#   that rdap's library costs locate nothing. Goal: at most 1.0.
#
# Runs are paired, the first of a pair changing each round; the medians and
# their ratio are printed. When hyperfine is installed it times them as well.
#
#   bench/cli_rdap.sh BUILD_DIR
#
# Knobs: CALLS (paired runs, 200).
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cli=$build/bin/varnoth-cli
v4=$build/bin/GeoIPCountry.dat
calls=${CALLS:-200}
for file in "$cli" "$v4"; do
    [ -e "$file" ] || { echo "missing: $file" >&2; exit 1; }
done
for tool in openssl curl geoiplookup; do
    command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# A test CA and a certificate for 127.0.0.1.
cd "$work"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 2 -subj "/CN=Varnoth Bench CA" 2>/dev/null
openssl req "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > ext.cnf
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out server.pem \
    -extfile ext.cnf 2>/dev/null

# The object, served from the folder by path.
mkdir -p www/domain
cp "$source_dir/tests/rdap/registry-domain.json" www/domain/example.test
port=$(( 20000 + RANDOM % 20000 ))
(cd www && exec openssl s_server -quiet -WWW -accept 127.0.0.1:$port -cert ../server.pem -key ../server.key \
    >/dev/null 2>&1) &
server=$!
url=https://127.0.0.1:$port
for _ in $(seq 50); do
    curl -s --cacert ca.pem "$url/domain/example.test" -o /dev/null && break
    sleep 0.1
done

rdap=("$cli" rdap --no-follow --server "$url/" --cacert ca.pem example.test)
ref=(curl -s --cacert ca.pem "$url/domain/example.test")
"${rdap[@]}" > rdap.txt || { echo "varnoth-cli rdap failed:" >&2; cat rdap.txt >&2; exit 1; }
"${ref[@]}" | cmp -s - www/domain/example.test || { echo "curl did not fetch the object" >&2; exit 1; }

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

# paired NAME_A NAME_B -- runs the arrays a and b in turn.
paired() {
    : > a.times; : > b.times
    for round in $(seq "$calls"); do
        if [ $((round % 2)) = 1 ]; then
            elapsed "${b[@]}" >> b.times; elapsed "${a[@]}" >> a.times
        else
            elapsed "${a[@]}" >> a.times; elapsed "${b[@]}" >> b.times
        fi
    done
    local ma mb
    ma=$(median < a.times) mb=$(median < b.times)
    printf '  %-44s %8.2f ms\n' "$2" "$(scaled "$mb" 1000)"
    printf '  %-44s %8.2f ms\n' "$1" "$(scaled "$ma" 1000)"
    echo "  time ratio $(ratio "$ma" "$mb") (goal at most $3)"
}

echo "One RDAP object from a loopback HTTPS server, $calls paired runs, median wall time:"
a=("${rdap[@]}") b=("${ref[@]}")
paired "varnoth-cli rdap --server URL QUERY" "curl -s --cacert CA URL" 1.3

echo "One address per process, $calls paired runs, median wall time:"
a=("$cli" locate 8.8.8.8) b=(geoiplookup -f "$v4" 8.8.8.8)
paired "varnoth-cli locate 8.8.8.8" "geoiplookup -f V4FILE 8.8.8.8" 1.0

if command -v hyperfine >/dev/null; then
    echo "hyperfine on the same commands:"
    hyperfine -N --warmup 3 --runs "$calls" "${ref[*]}" "${rdap[*]}"
fi
