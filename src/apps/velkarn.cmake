if(EMSCRIPTEN)
  return()  # the browser build has its own entry point (web.cmake)
endif()
add_executable(velkarn ${CMAKE_CURRENT_SOURCE_DIR}/velkarn_main.cpp)
target_link_libraries(velkarn PRIVATE velkarn_engine velkarn_profile velkarn_server velkarn_game
                                      velkarn_management velkarn_lab_panel velkarn_frontend CLI11::CLI11)
velkarn_target_defaults(velkarn)
