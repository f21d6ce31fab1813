add_executable(velkarn ${CMAKE_CURRENT_SOURCE_DIR}/velkarn_main.cpp)
target_link_libraries(velkarn PRIVATE velkarn_engine CLI11::CLI11)
velkarn_target_defaults(velkarn)
