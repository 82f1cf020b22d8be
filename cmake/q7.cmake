# Project-wide compile options and helpers.

# Line tables are enough for stack traces and cost half the compile time of full
# debug information.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)

# Fuzz targets exist only in clang's sanitizer build: libFuzzer comes with clang.
if(Q7_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(Q7_FUZZ ON)
else()
  set(Q7_FUZZ OFF)
endif()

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
  # -O1: unoptimised, the checked build spent minutes rendering a batch of pages
  # in plain array indexing; -O1 keeps every check and the stack traces.
  target_compile_options(q7_options INTERFACE
    -O1 -UNDEBUG -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(q7_options INTERFACE -fsanitize=address,undefined)
endif()
if(Q7_FUZZ)
  # Every library a fuzz target links is instrumented for it; elsewhere the
  # sanitizer runtime answers the coverage calls.
  target_compile_options(q7_options INTERFACE -fsanitize=fuzzer-no-link)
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

# q7_add_fuzz_target(<name> SOURCES ... LIBS ... [SMOKE_ARGS ...] [SEEDS <file>...])
# A libFuzzer target over the libraries it links. Its corpus is
# <build>/fuzz/<name>/corpus; SEEDS (files, or outputs of this folder's custom
# commands) are copied into <build>/fuzz/<name>/seeds. `./q7 fuzz` runs every
# target named in <build>/fuzz/targets on its corpus and seeds. CTest runs it
# briefly (labels unit and fuzz) with a fixed seed from the seeds alone, writing
# nothing, so that every run takes the same inputs however large the corpus has
# grown; SMOKE_ARGS bound it (-runs=20000 unless given). It also stops after
# 20 s, so that a machine loaded several times over runs fewer of the same
# inputs rather than running into the test's time-out.
# Outside clang's sanitizer build it adds nothing.
function(q7_add_fuzz_target name)
  if(NOT Q7_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;SMOKE_ARGS;SEEDS" ${ARGN})
  if(NOT F_SMOKE_ARGS)
    set(F_SMOKE_ARGS -runs=20000)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} q7_options)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)

  set(dir ${PROJECT_BINARY_DIR}/fuzz/${name})
  file(MAKE_DIRECTORY ${dir}/corpus)
  set(smoke_inputs "")
  if(F_SEEDS)
    set(copies "")
    foreach(seed ${F_SEEDS})
      get_filename_component(seed_name ${seed} NAME)
      list(APPEND copies ${dir}/seeds/${seed_name})
    endforeach()
    add_custom_command(OUTPUT ${copies}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/seeds
      COMMAND ${CMAKE_COMMAND} -E copy ${F_SEEDS} ${dir}/seeds/
      DEPENDS ${F_SEEDS}
      COMMENT "Seeds for ${name}")
    add_custom_target(${name}_seeds DEPENDS ${copies})
    add_dependencies(${name} ${name}_seeds)
    list(JOIN copies "," seed_list)
    set(smoke_inputs -seed_inputs=${seed_list})
  endif()

  add_test(NAME ${name}_smoke
    COMMAND ${name} -seed=1 -timeout=30 -max_total_time=20 ${F_SMOKE_ARGS} -artifact_prefix=${dir}/ ${smoke_inputs})
  set_tests_properties(${name}_smoke PROPERTIES LABELS "unit;fuzz" TIMEOUT 120)
  set_property(GLOBAL APPEND PROPERTY Q7_FUZZ_TARGETS "${name}\t$<TARGET_FILE:${name}>")
endfunction()

# <build>/fuzz/targets: one line per fuzz target, its name and executable, for
# `./q7 fuzz`. Written once every folder has declared its targets.
function(q7_write_fuzz_targets)
  get_property(targets GLOBAL PROPERTY Q7_FUZZ_TARGETS)
  list(JOIN targets "\n" text)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz/targets CONTENT "${text}\n")
endfunction()
if(Q7_FUZZ)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL q7_write_fuzz_targets)
endif()
