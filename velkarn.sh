#!/usr/bin/env bash
# The project's two front doors:
#   ./velkarn.sh run [game options]   install what is missing, build in release, start the game
#   ./velkarn.sh test                 install what is missing, build under sanitizers, run every test
#   ./velkarn.sh web                  build the browser version into build/web/out (and the server)
# Other verbs: deps (install only), build PRESET, bench.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

jobs="${VELKARN_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export VELKARN_JOBS="$jobs"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_deps() {
    local list="${1:-packages.txt}" wanted missing=()
    wanted=$(grep -v -E '^\s*(#|$)' "$list")
    for pkg in $wanted; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "velkarn: installing ${#missing[@]} missing packages: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

build() {
    local preset="$1"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
}

# A throwaway PostgreSQL cluster on a free loopback port for the storage tests; stopped on exit.
pg_dir=""
pg_bin=""
start_postgres() {
    pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    [ -n "$pg_bin" ] || { echo "velkarn: no PostgreSQL server found" >&2; return 1; }
    pg_dir=$(mktemp -d /tmp/velkarn-pg.XXXXXX)
    local port run=()
    for _ in $(seq 1 50); do
        port=$((20000 + RANDOM % 20000))
        (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
    done
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres "$pg_dir"
        chmod 700 "$pg_dir"
        run=(su postgres -s /bin/sh -c)
    else
        run=(sh -c)
    fi
    "${run[@]}" "$pg_bin/initdb -D $pg_dir/data -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >$pg_dir/initdb.log 2>&1"
    "${run[@]}" "$pg_bin/pg_ctl -D $pg_dir/data -l $pg_dir/log -o '-p $port -k $pg_dir -c listen_addresses=127.0.0.1 -c fsync=off' -w start >/dev/null"
    export VELKARN_TEST_PG_URL="postgresql://postgres@127.0.0.1:$port/postgres"
    trap stop_postgres EXIT
    echo "velkarn: test PostgreSQL on 127.0.0.1:$port"
}
stop_postgres() {
    [ -n "$pg_dir" ] || return 0
    if [ "$(id -u)" -eq 0 ]; then
        su postgres -s /bin/sh -c "$pg_bin/pg_ctl -D $pg_dir/data -m fast -w stop >/dev/null" || true
    else
        "$pg_bin/pg_ctl" -D "$pg_dir/data" -m fast -w stop >/dev/null || true
    fi
    rm -rf "$pg_dir"
    pg_dir=""
}

verb="${1:-run}"
[ $# -gt 0 ] && shift
case "$verb" in
    deps)
        install_deps
        ;;
    build)
        install_deps
        build "${1:-release}"
        ;;
    run)
        install_deps
        build release
        exec ./build/release/src/apps/velkarn "$@"
        ;;
    test)
        install_deps
        install_deps web/packages.txt
        build ci
        # The browser version, once per run (its libraries are kept in build/web-deps); the page
        # test in the suite plays it in chromium against the server just built.
        web/build.sh
        start_postgres
        export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
        export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
        ctest --preset ci -j "$jobs" "$@"
        ;;
    web)
        install_deps
        install_deps web/packages.txt
        web/build.sh
        build release
        echo "velkarn: serve it with ./build/release/src/apps/velkarn-server --web build/web/out, then open /play/"
        ;;
    bench)
        install_deps
        build bench
        for b in ./build/bench/bench/*/*_bench; do [ -x "$b" ] && "$b" "$@"; done
        ;;
    *)
        echo "usage: $0 run [game options] | test | web | deps | build PRESET | bench" >&2
        exit 2
        ;;
esac
