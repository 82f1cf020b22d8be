# Project-wide compile options and helpers.

# Line tables are enough for stack traces and cost half the compile time of full
# debug information.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)

add_library(q7_options INTERFACE)
target_compile_options(q7_options INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Wcast-align -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(q7_options INTERFACE -Wshadow=local)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Clang has no locals-only form; its -Wshadow also covers globals and fields.
  target_compile_options(q7_options INTERFACE -Wshadow)
endif()
if(Q7_WERROR)
  target_compile_options(q7_options INTERFACE -Werror)
endif()
if(Q7_SANITIZE)
  target_compile_options(q7_options INTERFACE
    -O0 -UNDEBUG -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(q7_options INTERFACE -fsanitize=address,undefined)
endif()

# Link option for shared libraries: every symbol resolved at link time. Not in
# clang's sanitizer build, where only executables carry the sanitizer runtime.
if(Q7_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(Q7_NO_UNDEFINED "")
else()
  set(Q7_NO_UNDEFINED -Wl,--no-undefined)
endif()

# Test code is compiled without optimisation: it runs briefly, and optimising
# GoogleTest's expanded macros costs more than running them unoptimised saves.
add_library(q7_test_options INTERFACE)
target_compile_options(q7_test_options INTERFACE -O0)

# q7_add_test(<name> LABEL <unit|screen|e2e> SOURCES ... [LIBS ...])
# One GoogleTest executable whose cases CTest runs one by one, in their own process,
# since the program keeps process-wide state.
function(q7_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} q7_test_support GTest::gtest GTest::gmock GTest::gtest_main q7_options
    q7_test_options)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 120
    DISCOVERY_TIMEOUT 60)
endfunction()
