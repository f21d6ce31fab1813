# Every outside library the project uses, found in one place. All come from Debian 12 packages
# (see packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(spdlog REQUIRED)
find_package(CLI11 CONFIG REQUIRED)

if(VELKARN_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VELKARN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PQXX REQUIRED IMPORTED_TARGET libpqxx)
# cpp-httplib is a compiled library; its flags must match how Debian built it or the ABI differs.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# Recast/Detour ships no CMake or pkg-config files on Debian.
find_path(RECAST_INCLUDE_DIR DetourNavMesh.h PATH_SUFFIXES recastnavigation REQUIRED)
find_library(DETOUR_LIBRARY Detour REQUIRED)
find_library(RECAST_LIBRARY Recast REQUIRED)
add_library(velkarn_recast INTERFACE)
target_include_directories(velkarn_recast SYSTEM INTERFACE ${RECAST_INCLUDE_DIR})
target_link_libraries(velkarn_recast INTERFACE ${DETOUR_LIBRARY} ${RECAST_LIBRARY})
