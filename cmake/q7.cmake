# Project-wide compile options and helpers.

# Line tables are enough for stack traces and cost half the compile time of full
# debug information.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)

add_library(q7_options INTERFACE)
target_compile_options(q7_options INTERFACE
  -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wcast-align -Wnull-dereference
  -Wformat=2 -Wimplicit-fallthrough)
if(Q7_WERROR)
  target_compile_options(q7_options INTERFACE -Werror)
endif()
if(Q7_SANITIZE)
  target_compile_options(q7_options INTERFACE
    -O0 -UNDEBUG -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(q7_options INTERFACE -fsanitize=address,undefined)
endif()

# Test code is compiled without optimisation: it runs briefly, and optimising
# GoogleTest's expanded macros costs more than running them unoptimised saves.
add_library(q7_test_options INTERFACE)
target_compile_options(q7_test_options INTERFACE -O0)

# End-to-end tests run real programs in real time. The sanitizer build runs them
# several times slower: their time-outs (CTest's and those inside the test, which
# read Q7_TIMEOUT_FACTOR) grow by one factor. They take one lock, so that they run
# one at a time beside the unit and screen tests instead of starving each other.
if(Q7_SANITIZE)
  set(Q7_TIMEOUT_FACTOR 3)
else()
  set(Q7_TIMEOUT_FACTOR 1)
endif()

# The properties of an end-to-end test whose own time-out is `timeout` seconds.
function(q7_e2e_properties out timeout)
  math(EXPR scaled "${timeout} * ${Q7_TIMEOUT_FACTOR}")
  set(${out} LABELS e2e TIMEOUT ${scaled} RESOURCE_LOCK e2e ENVIRONMENT Q7_TIMEOUT_FACTOR=${Q7_TIMEOUT_FACTOR}
    PARENT_SCOPE)
endfunction()

# q7_e2e_test(<name> TIMEOUT <seconds>): marks a test added with add_test as end-to-end.
function(q7_e2e_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "" ${ARGN})
  q7_e2e_properties(properties ${T_TIMEOUT})
  set_tests_properties(${name} PROPERTIES ${properties})
endfunction()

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
  if(T_LABEL STREQUAL "e2e")
    q7_e2e_properties(properties 120)
  else()
    set(properties LABELS ${T_LABEL} TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 60)
endfunction()
