#!/usr/bin/env bash
# Load test of velkarn-server with wrk: getenemy, updateaccount (with a session token) and
# getusersv2 on ladders of 10,000 and 100,000 teams, at 2 and 64 connections, on SQLite and, when
# VELKARN_TEST_PG_URL names a reachable cluster, on PostgreSQL.
# The server is pinned to two cores (SERVER_CPUS, default "0,1") and wrk to two others
# (WRK_CPUS, default "2,3"), so the figures are those of a 2-core server.
#   bench/server/load.sh [path/to/velkarn-server]
# Env: LADDERS ("10000 100000"), CONNS ("2 64"), DURATION (seconds per run, 10), BACKENDS.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${1:-$root/build/bench/src/apps/velkarn-server}"
if [ ! -x "$bin" ] && [ $# -eq 0 ]; then
    (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target velkarn-server)
fi
[ -x "$bin" ] || { echo "load.sh: no velkarn-server at $bin" >&2; exit 1; }
command -v wrk >/dev/null || { echo "load.sh: wrk is not installed (it is in packages.txt)" >&2; exit 1; }
ladders="${LADDERS:-10000 100000}"
conns="${CONNS:-2 64}"
duration="${DURATION:-10}"
server_cpus="${SERVER_CPUS:-0,1}"
wrk_cpus="${WRK_CPUS:-2,3}"
backends="${BACKENDS:-sqlite postgres}"
work="$(mktemp -d /tmp/velkarn-load.XXXXXX)"
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

pg_db() {  # the cluster URL with its database replaced
    local url="$1" name="$2" base opts=""
    base="${url%%\?*}"; [ "$base" != "$url" ] && opts="?${url#*\?}"
    echo "${base%/*}/$name$opts"
}

start_server() {
    local db="$1" teams="$2"
    taskset -c "$server_cpus" "$bin" --listen 127.0.0.1:0 --db "$db" --seed-ladder "$teams" --log-level warn \
        >"$work/out" 2>"$work/err" &
    server_pid=$!
    for _ in $(seq 1 600); do
        grep -q '^listening ' "$work/out" 2>/dev/null && break
        kill -0 "$server_pid" 2>/dev/null || { cat "$work/err" >&2; exit 1; }
        sleep 0.1
    done
    url="$(sed -n 's/^listening //p' "$work/out")"
}

stop_server() {
    kill "$server_pid"; wait "$server_pid" || true; server_pid=""
}

run_wrk() {  # endpoint script conns -> one table line
    local name="$1" script="$2" c="$3" out rps p99 p50 errs
    out="$(taskset -c "$wrk_cpus" wrk -t 2 -c "$c" -d "${duration}s" --latency -s "$here/$script" "$url/Velkarn/$name.php" 2>&1)"
    rps="$(awk '/^Requests\/sec/ {print $2}' <<<"$out")"
    p50="$(awk '$1=="50%" {print $2}' <<<"$out")"
    p99="$(awk '$1=="99%" {print $2}' <<<"$out")"
    errs="$(awk '/Non-2xx|Socket errors/ {printf "%s ", $0}' <<<"$out")"
    printf "%-9s %7s %-14s %5s %10s %9s %9s %s\n" "$backend" "$teams" "$name" "$c" "$rps" "$p50" "$p99" "$errs"
}

printf "%-9s %7s %-14s %5s %10s %9s %9s %s\n" backend teams endpoint conns "req/s" p50 p99 errors
for backend in $backends; do
    if [ "$backend" = postgres ]; then
        if [ -z "${VELKARN_TEST_PG_URL:-}" ]; then echo "postgres: skipped (VELKARN_TEST_PG_URL not set)"; continue; fi
    fi
    for teams in $ladders; do
        if [ "$backend" = sqlite ]; then
            db="sqlite:$work/load-$teams.db"
        else
            name="velkarn_load_$teams"
            psql -q "$VELKARN_TEST_PG_URL" -c "DROP DATABASE IF EXISTS $name" -c "CREATE DATABASE $name" >/dev/null
            db="$(pg_db "$VELKARN_TEST_PG_URL" "$name")"
        fi
        start_server "$db" "$teams"
        # Sixteen accounts with a session each; the account uploads spread over them.
        sessions=""
        for a in $(seq 0 15); do
            curl -s "$url/Velkarn/addaccount.php" -d "emailPost=bench$a@example.com" -d passwordPost=bench-pass \
                -d platformPost=iOS -d "teamnamePost=Bench Team $a" -d teamflagPost=1 -d playernamesPost=A,B,C,D,E \
                -d playericonsPost=1,2,3,4,5 \
                -d playerstatsPost=000000000000000000000,000000000000000000000,000000000000000000000,000000000000000000000,000000000000000000000 \
                -d playerexpPost=100,100,100,100,100 -d GemsPost=5 -d EnergyPost=100 -d GoldPost=2000 -d FansPost=50 \
                -d teamrankPost=100 >/dev/null
            token="$(curl -s "$url/Velkarn/checkaccount.php" -d "emailPost=bench$a@example.com" -d passwordPost=bench-pass | cut -d';' -f14)"
            sessions="$sessions${sessions:+,}Bench Team $a:$token"
        done
        curl -s "$url/Velkarn/updateranks.php" >/dev/null
        for c in $conns; do
            TEAMS="$teams" run_wrk getenemy getenemy.lua "$c"
            SESSIONS="$sessions" run_wrk updateaccount updateaccount.lua "$c"
            run_wrk getusersv2 getusersv2.lua "$c"
        done
        stop_server
        if [ "$backend" = postgres ]; then psql -q "$VELKARN_TEST_PG_URL" -c "DROP DATABASE IF EXISTS $name" >/dev/null; fi
    done
done
