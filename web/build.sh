#!/usr/bin/env bash
# The game for the browser: WebAssembly built with Debian's emscripten from Debian's own source
# packages (emscripten's ports download from the internet, so they are not used).
#   web/build.sh deps    fetch and build the libraries once into build/web-deps (kept between runs)
#   web/build.sh game    build the game into build/web/out (velkarn.html and its files)
#   web/build.sh         both
# Called by `./velkarn.sh web`, which installs the Debian packages first.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VELKARN_WEB_DEPS:-$here/build/web-deps}"
out="$here/build/web"
jobs="${VELKARN_JOBS:-$(nproc 2>/dev/null || echo 2)}"
prefix="$cache/prefix"
src="$cache/src"

# Debian 12's emscripten runs on the system node; a node from elsewhere must still find Debian's
# node modules (acorn), and emscripten 3.1.6's loader predates node's built-in fetch.
export NODE_PATH=/usr/share/nodejs
export NODE_OPTIONS=--no-experimental-fetch
# The ports would be fetched from the internet: never.
export EMCC_SKIP_SANITY_CHECK=1

# Source packages through a private apt configuration made from the system's own Debian source
# file, so the system's apt sources and lists stay as they are.
fetch_sources() {
    local apt="$cache/apt" sys=/etc/apt/sources.list.d/debian.sources
    mkdir -p "$apt/parts" "$apt/lists/partial" "$src"
    if [ -f "$sys" ]; then
        sed -E 's/^Types:.*/Types: deb-src/' "$sys" >"$apt/parts/debian.sources"
    elif [ -f /etc/apt/sources.list ]; then
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$apt/parts/debian.list"
    else
        echo "web: no Debian source list found in /etc/apt" >&2
        return 1
    fi
    local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/parts"
                -o "Dir::State::Lists=$apt/lists" -o Debug::NoLocking=1)
    apt-get "${opts[@]}" -qq update
    local pkg
    for pkg in libsdl2 libsdl2-mixer imgui sqlite3 libsodium; do
        if ! ls -d "$src/$pkg"-[0-9]* >/dev/null 2>&1 && ! ls -d "$src/${pkg#lib}"-[0-9]* >/dev/null 2>&1; then
            (cd "$src" && apt-get "${opts[@]}" -qq source "$pkg" >/dev/null)
        fi
    done
}

first_dir() { find "$src" -maxdepth 1 -mindepth 1 -type d -name "$1" | sort | head -n 1; }

build_sdl2() {
    local b="$cache/b/sdl2"
    rm -rf "$b"
    emcmake cmake -S "$(first_dir 'libsdl2-2*')" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
        -DSDL_PTHREADS=OFF -DSDL_THREADS=OFF >/dev/null
    cmake --build "$b" -j "$jobs" >/dev/null
    cmake --install "$b" >/dev/null
}

build_mixer() {  # WAV only: the game makes its sounds in code
    local b="$cache/b/mixer"
    rm -rf "$b"
    emcmake cmake -S "$(first_dir 'libsdl2-mixer-2*')" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DSDL2_DIR="$prefix/lib/cmake/SDL2" -DBUILD_SHARED_LIBS=OFF -DSDL2MIXER_SAMPLES=OFF \
        -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_CMD=OFF \
        -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF \
        -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON >/dev/null
    cmake --build "$b" -j "$jobs" >/dev/null
    cmake --install "$b" >/dev/null
}

# Objects compiled in parallel, at most $jobs at a time.
compile_all() {
    local -a pids=()
    local cmd
    while IFS= read -r cmd; do
        bash -c "$cmd" &
        pids+=($!)
        if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
    done
    local p
    for p in "${pids[@]}"; do wait "$p"; done
}

build_imgui() {  # core, the SDL2 platform backend and the OpenGL ES 3 renderer backend
    local b="$cache/b/imgui" s
    s="$(first_dir 'imgui-1*')"
    rm -rf "$b"
    mkdir -p "$b" "$prefix/include/imgui"
    local f
    for f in imgui imgui_draw imgui_tables imgui_widgets imgui_demo backends/imgui_impl_sdl backends/imgui_impl_opengl3; do
        echo "em++ -O2 -DIMGUI_IMPL_OPENGL_ES3 -I$s -I$s/backends -I$prefix/include/SDL2 -c $s/$f.cpp -o $b/$(basename "$f").o"
    done | compile_all
    emar rcs "$prefix/lib/libimgui.a" "$b"/*.o
    cp "$s"/*.h "$s/backends/imgui_impl_sdl.h" "$s/backends/imgui_impl_opengl3.h" "$prefix/include/imgui/"
}

build_recast() {  # the copy carried in third_party/, untouched
    local b="$cache/b/recast" s="$here/third_party/recastnavigation-e75adf8" lib f
    rm -rf "$b"
    mkdir -p "$b" "$prefix/include/recastnavigation"
    for lib in Detour Recast; do
        for f in "$s/$lib"/Source/*.cpp; do
            echo "em++ -O2 -I$s/Detour/Include -I$s/Recast/Include -c $f -o $b/$lib-$(basename "$f" .cpp).o"
        done
    done | compile_all
    for lib in Detour Recast; do
        emar rcs "$prefix/lib/lib$lib.a" "$b/$lib"-*.o
        cp "$s/$lib"/Include/*.h "$prefix/include/recastnavigation/"
    done
}

build_sqlite() {  # the amalgamation, made with the host's tools, compiled by emcc
    local b="$cache/b/sqlite"
    rm -rf "$b"
    mkdir -p "$b"
    (cd "$b" && "$(first_dir 'sqlite3-3*')/configure" --disable-tcl >/dev/null && make -j "$jobs" sqlite3.c >/dev/null)
    emcc -O2 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=0 -DSQLITE_DEFAULT_MEMSTATUS=0 \
        -c "$b/sqlite3.c" -o "$b/sqlite3.o"
    emar rcs "$prefix/lib/libsqlite3.a" "$b/sqlite3.o"
    cp "$b/sqlite3.h" "$b/sqlite3ext.h" "$prefix/include/"
}

build_sodium() {  # libsodium's own emscripten settings: no assembly, no threads
    local b="$cache/b/sodium"
    rm -rf "$b"
    cp -a "$(first_dir 'libsodium-1*')" "$b"
    (cd "$b" && ./autogen.sh -s >/dev/null 2>&1 &&
        emconfigure ./configure --disable-shared --prefix="$prefix" --without-pthreads --disable-ssp \
            --disable-asm --disable-pie CFLAGS=-O2 >/dev/null 2>&1 &&
        emmake make -j "$jobs" >/dev/null 2>&1 && emmake make install >/dev/null 2>&1)
}

# Header-only libraries come from the installed Debian -dev packages (plain C++ headers), seen
# through their own folder so no other host header can leak into the WebAssembly build.
link_headers() {
    mkdir -p "$prefix/hostinc"
    local d
    for d in nlohmann spdlog fmt CLI stb; do ln -sfn "/usr/include/$d" "$prefix/hostinc/$d"; done
}

deps() {
    command -v emcc >/dev/null || { echo "web: emcc not found (./velkarn.sh web installs emscripten)" >&2; exit 1; }
    fetch_sources
    mkdir -p "$prefix/lib" "$prefix/include" "$cache/done"
    local step t0
    # Each library once: a stamp per library, so a failed step is the only one built again.
    for step in sdl2 mixer imgui recast sqlite sodium; do
        [ -f "$cache/done/$step" ] && continue
        t0=$(date +%s)
        "build_$step"
        touch "$cache/done/$step"
        echo "web: $step built in $(($(date +%s) - t0)) s"
    done
    link_headers
}

game() {
    emcmake cmake -S "$here" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKARN_BUILD_TESTS=OFF \
        -DVELKARN_BUILD_BENCH=OFF -DVELKARN_WEB_PREFIX="$prefix" >/dev/null
    cmake --build "$out" -j "$jobs"
    echo "web: built $out/out/velkarn.html"
}

case "${1:-all}" in
    deps) deps ;;
    game) game ;;
    all) deps; game ;;
    *) echo "usage: web/build.sh [deps|game]" >&2; exit 2 ;;
esac
