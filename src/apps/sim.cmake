# One whole match headless (sim_core), used by velkarn-sim and by the strategy lab, which the
# browser build has too.
add_library(velkarn_sim_core STATIC ${CMAKE_CURRENT_LIST_DIR}/sim_core.cpp)
target_include_directories(velkarn_sim_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velkarn_sim_core PUBLIC velkarn_match velkarn_engine nlohmann_json::nlohmann_json)
velkarn_target_defaults(velkarn_sim_core)
if(EMSCRIPTEN)
  return()  # the browser build has its own entry point (web.cmake)
endif()

# velkarn-sim: whole matches headless at full speed, deterministic by seed, JSON out.
add_executable(velkarn-sim ${CMAKE_CURRENT_LIST_DIR}/sim_main.cpp)
target_link_libraries(velkarn-sim PRIVATE velkarn_sim_core velkarn_lab velkarn_profile CLI11::CLI11 spdlog::spdlog)
velkarn_target_defaults(velkarn-sim)
