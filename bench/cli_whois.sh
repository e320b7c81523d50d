#!/bin/bash
# varnoth-cli whois on a long answer beside the least a WHOIS client can do,
# whole processes, in one run:
#
# - a loopback server (whois_peer) answers SIZE bytes of registry-like lines;
# - whois_floor, a small C program, connects, sends the query and copies the
#   socket to standard output: no chain, no escaping, no bounds. It is a
#   floor, not whois(1): any real client does at least this much.
# - varnoth-cli whois --server 127.0.0.1:PORT asks the same server, its chain
#   on (so the pointer search reads the whole answer), answers streamed out.
#
# Both must print the same answer (varnoth-cli's "% SERVER: QUERY" line and
# final line feed aside). Runs are paired: the two programs take turns, the
# first of a pair changing each round. Wall time from bash's EPOCHREALTIME,
# CPU time and peak memory from /usr/bin/time; medians and their ratios.
#
#   bench/cli_whois.sh BUILD_DIR
#
# Knobs: SIZE (bytes, 100000000), ROUNDS (pairs, 10), OUT (where the answers
# go, /dev/null; a file on a real disk to count writing as well).
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
cli=$build/bin/varnoth-cli
floor=$build/bench/whois_floor
peer=$build/bench/whois_peer
size=${SIZE:-100000000}
rounds=${ROUNDS:-10}
out=${OUT:-/dev/null}
for file in "$cli" "$floor" "$peer"; do
    [ -x "$file" ] || { echo "missing: $file (cmake --build $build --target varnoth_cli whois_floor whois_peer)" >&2; exit 1; }
done

work=$(mktemp -d)
coproc PEER { exec "$peer" "$size"; }
trap 'kill "$PEER_PID" 2>/dev/null; rm -rf "$work"' EXIT
read -r port <&"${PEER[0]}"

run_cli() { "$cli" whois --server "127.0.0.1:$port" example.com; }
run_floor() { "$floor" 127.0.0.1 "$port" example.com; }

run_cli > "$work/cli.txt"
run_floor > "$work/floor.txt"
if tail -c +"$(( $(head -n 1 "$work/cli.txt" | wc -c) + 1 ))" "$work/cli.txt" | head -c "$size" | cmp -s - "$work/floor.txt" \
    && [ "$(stat -c %s "$work/floor.txt")" = "$size" ]; then
    echo "Answers: the same from both ($size bytes)"
else
    echo "Answers DIFFER: $work/cli.txt $work/floor.txt" >&2
    trap - EXIT
    kill "$PEER_PID"
    exit 1
fi
rm -f "$work/cli.txt" "$work/floor.txt"

# One run: wall microseconds, CPU seconds (user + system), peak KB.
measure() {
    local start=$EPOCHREALTIME
    /usr/bin/time -o "$work/time" -f '%U %S %M' "$@" > "$out"
    local end=$EPOCHREALTIME
    read -r user sys peak < "$work/time"
    echo "$(( ${end/./} - ${start/./} )) $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $peak"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

: > "$work/cli" ; : > "$work/floor"
for round in $(seq "$rounds"); do
    if [ $((round % 2)) = 1 ]; then
        measure "$floor" 127.0.0.1 "$port" example.com >> "$work/floor"
        measure "$cli" whois --server "127.0.0.1:$port" example.com >> "$work/cli"
    else
        measure "$cli" whois --server "127.0.0.1:$port" example.com >> "$work/cli"
        measure "$floor" 127.0.0.1 "$port" example.com >> "$work/floor"
    fi
done
for column in 1 2 3; do
    eval "cli_$column=$(cut -d ' ' -f $column "$work/cli" | median)"
    eval "floor_$column=$(cut -d ' ' -f $column "$work/floor" | median)"
done
echo "A $size-byte answer from a loopback server, to $out, $rounds paired runs, medians:"
printf '  %-40s %9s %9s %9s\n' "" "wall ms" "CPU s" "peak KB"
printf '  %-40s %9.1f %9.3f %9d\n' "whois_floor (the floor, not whois(1))" "$(awk -v a="$floor_1" 'BEGIN { print a / 1000 }')" "$floor_2" "$floor_3"
printf '  %-40s %9.1f %9.3f %9d\n' "varnoth-cli whois" "$(awk -v a="$cli_1" 'BEGIN { print a / 1000 }')" "$cli_2" "$cli_3"
echo "  varnoth-cli / floor: wall $(ratio "$cli_1" "$floor_1"), CPU $(ratio "$cli_2" "$floor_2"), peak memory $(ratio "$cli_3" "$floor_3")"
