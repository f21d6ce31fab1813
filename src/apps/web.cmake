if(NOT EMSCRIPTEN)
  return()
endif()
# The game as a page: velkarn.html with velkarn.js, velkarn.wasm and velkarn.data (the assets and
# fonts), written to <build>/out together with precompressed copies for velkarn-server --web.
add_executable(velkarn ${CMAKE_CURRENT_SOURCE_DIR}/web_main.cpp)
target_link_libraries(velkarn PRIVATE velkarn_engine velkarn_profile velkarn_game velkarn_management
                                      velkarn_lab_panel velkarn_frontend)
velkarn_target_defaults(velkarn)
set(_web_out ${CMAKE_BINARY_DIR}/out)
set_target_properties(velkarn PROPERTIES SUFFIX ".html" RUNTIME_OUTPUT_DIRECTORY ${_web_out})
set(_fonts /usr/share/fonts/truetype/dejavu)
target_link_options(velkarn PRIVATE
  -O2 -lidbfs.js -sFETCH=1 -sUSE_WEBGL2=1 -sFULL_ES3=1 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sFORCE_FILESYSTEM=1 -sMINIFY_HTML=0
  # emscripten 3.1.6 leaves these out for a self-built SDL2
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/web/library_funcs.json"
  "-sEXPORTED_RUNTIME_METHODS=[\"ccall\",\"UTF8ToString\"]"
  "-sEXPORTED_FUNCTIONS=[\"_main\",\"_htons\",\"_ntohs\"]"
  "SHELL:--shell-file ${CMAKE_SOURCE_DIR}/web/shell.html"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets@/assets"
  "SHELL:--preload-file ${_fonts}/DejaVuSans.ttf@${_fonts}/DejaVuSans.ttf"
  "SHELL:--preload-file ${_fonts}/DejaVuSans-Bold.ttf@${_fonts}/DejaVuSans-Bold.ttf")
set_property(TARGET velkarn APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/shell.html)
# The server sends these instead when the browser takes gzip.
add_custom_command(TARGET velkarn POST_BUILD
  COMMAND gzip -9 -k -f ${_web_out}/velkarn.wasm ${_web_out}/velkarn.data
  VERBATIM)
