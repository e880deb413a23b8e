# The window's text-to-number conversions. Plain C++ and the C library's locale, no Qt, so the
# library is built with or without the windows. Included from platform/CMakeLists.txt.
add_library(vireo_conversions STATIC ${CMAKE_CURRENT_LIST_DIR}/conversions.cpp)
target_include_directories(vireo_conversions PUBLIC ${PROJECT_SOURCE_DIR})
vireo_target_defaults(vireo_conversions)

# A libFuzzer run of the conversions (tests/platform) needs coverage instrumentation in the
# library itself; only clang has it.
option(VIREO_BUILD_FUZZ "Build the libFuzzer target of the conversions (clang only)" OFF)
if(VIREO_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VIREO_BUILD_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  target_compile_options(vireo_conversions PRIVATE -fsanitize=fuzzer-no-link)
endif()
