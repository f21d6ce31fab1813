add_executable(velkarn-server ${CMAKE_CURRENT_SOURCE_DIR}/server_main.cpp)
target_link_libraries(velkarn-server PRIVATE velkarn_server CLI11::CLI11 spdlog::spdlog Threads::Threads)
velkarn_target_defaults(velkarn-server)
