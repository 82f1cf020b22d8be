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

# q7_add_layer(<library> [BELOW <library>] SOURCES ...)
# One layer of q7win as a static library that links only the layer below it (and
# through it every lower one). The top CMakeLists adds the layers lowest first.
function(q7_add_layer name)
  cmake_parse_arguments(L "" "BELOW" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_BELOW} q7_options)
  set_property(GLOBAL APPEND PROPERTY Q7_LAYER_LIBRARIES ${name})
endfunction()

# The layers' libraries whole, for programs and tests that need every button table
# and bitmap registration, not only the objects something refers to. The normal
# link of the top layer follows and finds everything already defined.
function(q7_link_every_layer target)
  get_property(layers GLOBAL PROPERTY Q7_LAYER_LIBRARIES)
  set(archives)
  foreach(layer ${layers})
    list(APPEND archives $<TARGET_FILE:${layer}>)
  endforeach()
  target_link_options(${target} PRIVATE LINKER:--whole-archive ${archives} LINKER:--no-whole-archive)
  target_link_libraries(${target} PRIVATE q7_shell)
endfunction()
