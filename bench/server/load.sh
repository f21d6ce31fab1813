#!/usr/bin/env bash
# Load test of velkarn-server with wrk, each figure beside its limit measured in the same run:
#   bare          GET / (the HTTP layer's own limit)
#   getenemy      as the game sends it: position, team name and session token
#   updateaccount as the game sends it, with a session token
#   getusersv2    the whole ladder, and (view) the short ladder a log-in of the game takes
#   store         the statements of getenemy and updateaccount run straight on the store
#                 (bench/server/store_loop.cpp), on the server's cores, one connection per thread,
#                 right after the endpoint it is the limit of
# on ladders of 10,000 and 100,000 teams, at 2, 16 and 64 connections, on SQLite and, when
# VELKARN_TEST_PG_URL names a reachable cluster, on PostgreSQL (start that cluster pinned to two
# cores of its own, e.g. under `taskset -c 4,5`).
# The server (and store_loop) run on SERVER_CPUS (default "0,1"), wrk on WRK_CPUS (default "2,3"),
# all at NICE (default -10 where allowed): on a shared machine other work on those cores otherwise
# decides the figures. Each wrk row also gives the server's CPU time per request and the cores it
# used, and each store row the loop's own: a cost per request moves far less with the machine's
# load than a rate does, and shows whether a figure was capped by CPU or by waiting.
#   bench/server/load.sh [path/to/velkarn-server]
# Env: LADDERS ("10000 100000"), CONNS ("2 16 64"), DURATION (seconds per run, 10), BACKENDS,
#      ROUNDS (each endpoint and its limits, one after the other, this many times; 1),
#      MODE=sizes: only the ladder download's size and the server's memory per ladder size.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${1:-$root/build/bench/src/apps/velkarn-server}"
loop="$(dirname "$bin")/../../bench/server/store_loop"
if { [ ! -x "$bin" ] || [ ! -x "$loop" ]; } && [ $# -eq 0 ]; then
    (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target velkarn-server store_loop)
fi
[ -x "$bin" ] || { echo "load.sh: no velkarn-server at $bin" >&2; exit 1; }
command -v wrk >/dev/null || { echo "load.sh: wrk is not installed (it is in packages.txt)" >&2; exit 1; }
ladders="${LADDERS:-10000 100000}"
conns="${CONNS:-2 16 64}"
duration="${DURATION:-10}"
server_cpus="${SERVER_CPUS:-0,1}"
wrk_cpus="${WRK_CPUS:-2,3}"
backends="${BACKENDS:-sqlite postgres}"
mode="${MODE:-all}"
rounds="${ROUNDS:-1}"
nice_level="${NICE:--10}"
run=(nice -n "$nice_level")
[ "$(nice -n "$nice_level" nice 2>/dev/null)" = "$nice_level" ] || run=()  # not allowed: as it is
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
    "${run[@]}" taskset -c "$server_cpus" "$bin" --listen 127.0.0.1:0 --db "$db" --seed-ladder "$teams" --log-level warn \
        >"$work/out" 2>"$work/err" &
    server_pid=$!
    for _ in $(seq 1 1200); do
        grep -q '^listening ' "$work/out" 2>/dev/null && break
        kill -0 "$server_pid" 2>/dev/null || { cat "$work/err" >&2; exit 1; }
        sleep 0.1
    done
    url="$(sed -n 's/^listening //p' "$work/out")"
}

stop_server() {
    kill "$server_pid"; wait "$server_pid" || true; server_pid=""
}

peak_rss_mb() {
    awk '/^VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$server_pid/status"
}

# Sixteen accounts, each logged in and with its team on the ladder, as a player's game leaves them:
# sets $sessions to "team:token:position,...".
make_players() {
    sessions=""
    local a team token pos
    for a in $(seq 0 15); do
        team="Bench Team $a"
        curl -s "$url/Velkarn/addaccount.php" -d "emailPost=bench$a@example.com" -d passwordPost=bench-pass \
            -d platformPost=iOS --data-urlencode "teamnamePost=$team" -d teamflagPost=1 -d playernamesPost=A,B,C,D,E \
            -d playericonsPost=1,2,3,4,5 \
            -d playerstatsPost=000000000000000000000,000000000000000000000,000000000000000000000,000000000000000000000,000000000000000000000 \
            -d playerexpPost=100,100,100,100,100 -d GemsPost=5 -d EnergyPost=100 -d GoldPost=2000 -d FansPost=50 \
            -d teamrankPost=100 >/dev/null
        token="$(curl -s "$url/Velkarn/checkaccount.php" -d "emailPost=bench$a@example.com" -d passwordPost=bench-pass | cut -d';' -f14)"
        curl -s "$url/Velkarn/adduser.php" --data-urlencode "teamnamePost=$team" -d teamflagPost=1 -d isaiPost=0 \
            -d rankPost=$((100 + a * 30)) -d p1namePost=A -d p2namePost=B -d p3namePost=C -d p4namePost=D -d p5namePost=E \
            -d othersPost=iOS -d "tokenPost=$token" >/dev/null
        sessions="$sessions${sessions:+,}$team:$token"
    done
    curl -s "$url/Velkarn/updateranks.php" >/dev/null
    local with_pos="" item
    IFS=, read -ra items <<<"$sessions"
    for item in "${items[@]}"; do
        team="${item%%:*}"
        pos="$(curl -s "$url/Velkarn/getusersv2.php" --data-urlencode "teamnamePost=$team" -d ladderviewPost=1 |
            tr ';' '\n' | grep -F "|Team Name:$team|" | sed 's/.*RankPosition://')"
        with_pos="$with_pos${with_pos:+,}$item:$pos"
    done
    sessions="$with_pos"
}

row() {  # backend teams what conns rps p50 p99 cpu note
    printf "%-9s %8s %-18s %5s %10s %9s %9s %15s %s\n" "$@"
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # user and system, all threads

# "us/request (cores)" from clock ticks spent over a run of n requests in s seconds.
cpu_text() { awk -v t="$1" -v n="$2" -v s="$3" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { if (n > 0) printf "%.1fus(%.2f)", t * 1e6 / hz / n, t / hz / s; else print "-" }'; }

run_wrk() {  # name path script conns -> one row; sets $rps
    local name="$1" path="$2" script="$3" c="$4" out p99 p50 errs
    local args=(-t $((c < 2 ? 1 : 2)) -c "$c" -d "${duration}s" --latency)  # wrk needs a connection a thread
    [ -n "$script" ] && args+=(-s "$here/$script")
    local t0 t1 n
    t0="$(cpu_ticks "$server_pid")"
    out="$("${run[@]}" taskset -c "$wrk_cpus" wrk "${args[@]}" "$url$path" 2>&1)"
    t1="$(cpu_ticks "$server_pid")"
    n="$(awk '/requests in/ {print $1}' <<<"$out")"
    rps="$(awk '/^Requests\/sec/ {printf "%.0f", $2}' <<<"$out")"
    p50="$(awk '$1=="50%" {print $2}' <<<"$out")"
    p99="$(awk '$1=="99%" {print $2}' <<<"$out")"
    errs="$(awk '/Non-2xx|Socket errors/ {printf "%s ", $0}' <<<"$out")"
    row "$backend" "$teams" "$name" "$c" "$rps" "$p50" "$p99" "$(cpu_text $((t1 - t0)) "${n:-0}" "$duration")" "$errs"
}

run_loop() {  # request conns -> one row; sets $limit
    local out
    out="$("${run[@]}" taskset -c "$server_cpus" "$loop" --db "$db" --request "$1" --threads "$2" --seconds "$duration")"
    limit="$(sed -n 's/.*: \([0-9]*\) requests\/s.*/\1/p' <<<"$out")"
    row "$backend" "$teams" "store $1" "$2" "$limit" "$(sed -n 's/.*p50 \([0-9.]*\) ms.*/\1ms/p' <<<"$out")" \
        "$(sed -n 's/.*p99 \([0-9.]*\) ms.*/\1ms/p' <<<"$out")" \
        "$(sed -n 's/.*cpu \([0-9.]*\) us\/request (\([0-9.]*\) cores).*/\1us(\2)/p' <<<"$out")" ""
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

row backend teams what conns "req/s" p50 p99 "cpu/req(cores)" notes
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
        make_players
        full_bytes="$(curl -s "$url/Velkarn/getusersv2.php" -d 'teamnamePost=Bench%20Team%200' | wc -c)"
        view_bytes="$(curl -s "$url/Velkarn/getusersv2.php" -d 'teamnamePost=Bench%20Team%200' -d ladderviewPost=1 | wc -c)"
        echo "$backend $teams teams: whole ladder $full_bytes bytes, short ladder $view_bytes bytes"
        if [ "$mode" = sizes ]; then
            # Started again on the stored ladder, so the peak is that of serving, not of seeding.
            stop_server
            start_server "$db" "$teams"
            echo "$backend $teams teams: server memory $(peak_rss_mb) MB at start"
            run_wrk getusersv2 /Velkarn/getusersv2.php getusersv2.lua 64
            echo "$backend $teams teams: server peak memory $(peak_rss_mb) MB after 64 whole-ladder downloads"
            stop_server
        else
            # Each endpoint right beside its limits, ROUNDS times: the machine's speed drifts
            # between runs, so a share is taken within one round. The store loop runs while the
            # server stands idle (SQLite's write-ahead log takes a second writer process).
            for c in $conns; do
                for _ in $(seq 1 "$rounds"); do
                    run_wrk bare / "" "$c"
                    bare=$rps
                    SESSIONS="$sessions" run_wrk getenemy /Velkarn/getenemy.php getenemy.lua "$c"
                    enemy=$rps
                    run_loop getenemy "$c"
                    echo "  getenemy / bare reply: $(ratio "$enemy" "$bare"), / its store limit: $(ratio "$enemy" "$limit")"
                    SESSIONS="$sessions" run_wrk updateaccount /Velkarn/updateaccount.php updateaccount.lua "$c"
                    account=$rps
                    run_loop updateaccount "$c"
                    echo "  updateaccount / bare reply: $(ratio "$account" "$bare"), / its store limit: $(ratio "$account" "$limit")"
                done
                run_wrk getusersv2 /Velkarn/getusersv2.php getusersv2.lua "$c"
                VIEW=1 run_wrk "getusersv2 view" /Velkarn/getusersv2.php getusersv2.lua "$c"
            done
            stop_server
        fi
        if [ "$backend" = postgres ]; then psql -q "$VELKARN_TEST_PG_URL" -c "DROP DATABASE IF EXISTS $name" >/dev/null; fi
    done
done
