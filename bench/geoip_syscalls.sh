#!/bin/sh
# System calls per offline locate, for the reader and for the earlier per-node
# reader kept in bench_geoip: strace records each run's calls on the database's
# descriptor, from its open to its close, and they are averaged per locate.
#
#   bench/geoip_syscalls.sh build/bench/bench_geoip
set -eu
bench=${1:?usage: $0 path/to/bench_geoip}
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
for name in BM_Locate BM_LocatePerNode; do
    strace -f -e trace=openat,fstat,newfstatat,pread64,read,lseek,close -o "$trace" \
        "$bench" --benchmark_filter="^$name\$" --benchmark_min_time=0.2 --no-check >/dev/null 2>&1
    awk -v name="$name" '
        { sub(/^[0-9]+ +/, "") }
        /^openat\(.*GeoIP\.dat/ { split($0, a, "= "); fd = a[2] + 0; open = 1; locates++; calls++; next }
        open && $0 ~ "^(fstat|newfstatat|pread64|read|lseek)\\(" fd "[,)]" {
            calls++; split($0, n, "("); by[n[1]]++; next
        }
        open && $0 ~ "^close\\(" fd "\\)" { calls++; open = 0; next }
        END {
            printf "%s: %d locates, %.2f system calls per locate (open, close", name, locates, calls / locates
            for (k in by) printf ", %s %.2f", k, by[k] / locates
            print ")"
        }' "$trace"
done
