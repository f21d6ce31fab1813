# The outside libraries of the browser build, under the same target names the desktop build finds,
# so the folders' CMakeLists stay the same. web/build.sh builds them into VELKARN_WEB_PREFIX from
# Debian's source packages; header-only ones are the installed Debian headers, seen through
# prefix/hostinc so no other host header reaches the WebAssembly build.
set(VELKARN_WEB_PREFIX "" CACHE PATH "the libraries web/build.sh built")
if(NOT VELKARN_WEB_PREFIX OR NOT EXISTS ${VELKARN_WEB_PREFIX}/lib/libSDL2.a)
  message(FATAL_ERROR "VELKARN_WEB_PREFIX must hold the libraries built by web/build.sh deps")
endif()
set(_p ${VELKARN_WEB_PREFIX})
set(VELKARN_WEB_SHIM ${CMAKE_SOURCE_DIR}/web/shim)

function(velkarn_web_lib name)
  cmake_parse_arguments(A "" "" "LIBS;INCLUDES;DEFINES;OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  if(A_LIBS)
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
  if(A_INCLUDES)
    target_include_directories(${name} SYSTEM INTERFACE ${A_INCLUDES})
  endif()
  if(A_DEFINES)
    target_compile_definitions(${name} INTERFACE ${A_DEFINES})
  endif()
  if(A_OPTIONS)
    target_compile_options(${name} INTERFACE ${A_OPTIONS})
  endif()
endfunction()

# Every object of the game sees the shims: libc++ 13 lacks <coroutine>, floating-point charconv and bit_cast.
include_directories(BEFORE SYSTEM ${VELKARN_WEB_SHIM})
add_compile_options(-include ${VELKARN_WEB_SHIM}/libcxx_compat.h -fexceptions)
add_link_options(-fexceptions)

velkarn_web_lib(Threads::Threads)
velkarn_web_lib(nlohmann_json::nlohmann_json INCLUDES ${_p}/hostinc)
velkarn_web_lib(spdlog::spdlog INCLUDES ${_p}/hostinc DEFINES SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)
velkarn_web_lib(CLI11::CLI11 INCLUDES ${_p}/hostinc)
velkarn_web_lib(SQLite::SQLite3 LIBS ${_p}/lib/libsqlite3.a INCLUDES ${_p}/include)
velkarn_web_lib(PkgConfig::SODIUM LIBS ${_p}/lib/libsodium.a INCLUDES ${_p}/include)
velkarn_web_lib(velkarn_recast LIBS ${_p}/lib/libDetour.a ${_p}/lib/libRecast.a
                INCLUDES ${_p}/include/recastnavigation)
velkarn_web_lib(SDL2::SDL2 LIBS ${_p}/lib/libSDL2.a INCLUDES ${_p}/include/SDL2)
velkarn_web_lib(SDL2_mixer::SDL2_mixer LIBS ${_p}/lib/libSDL2_mixer.a INCLUDES ${_p}/include/SDL2)
velkarn_web_lib(imgui LIBS ${_p}/lib/libimgui.a INCLUDES ${_p}/include/imgui DEFINES IMGUI_IMPL_OPENGL_ES3)
# WebGL2 is OpenGL ES 3.0 and emscripten gives its entry points directly: no loader.
velkarn_web_lib(PkgConfig::EPOXY)
velkarn_web_lib(PkgConfig::STB INCLUDES ${_p}/hostinc)
