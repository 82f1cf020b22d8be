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
  -Wall -Wextra -Wnon-virtual-dtor -Wcast-align -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
  # C++ only: a cast says which kind it is, and a function other files may call
  # is declared in a header (or kept to its file).
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wmissing-declarations>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(q7_options INTERFACE -Wshadow=local)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Clang has no locals-only form; its -Wshadow also covers globals and fields.
  target_compile_options(q7_options INTERFACE -Wshadow)
endif()
if(Q7_WERROR)
  target_compile_options(q7_options INTERFACE -Werror)
endif()
# Code a build only compiles, for the warnings, and never runs (a target with the
# property Q7_COMPILE_ONLY) is not instrumented: that would only cost time.
set(q7_instrumented "$<NOT:$<BOOL:$<TARGET_PROPERTY:Q7_COMPILE_ONLY>>>")
if(Q7_SANITIZE)
  # -O1: unoptimised, the checked build spent minutes rendering a batch of pages
  # in plain array indexing; -O1 keeps every check and the stack traces.
  target_compile_options(q7_options INTERFACE -O1 -UNDEBUG -fno-omit-frame-pointer
    "$<${q7_instrumented}:-fsanitize=address,undefined;-fno-sanitize-recover=undefined>")
  target_link_options(q7_options INTERFACE -fsanitize=address,undefined)
endif()
if(Q7_FUZZ)
  # Every library a fuzz target links is instrumented for it; elsewhere the
  # sanitizer runtime answers the coverage calls.
  target_compile_options(q7_options INTERFACE "$<${q7_instrumented}:-fsanitize=fuzzer-no-link>")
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

# Each test runs once, in the build where it tells most: the sanitizer build runs
# the end-to-end tests and the fuzz smoke runs (a memory fault on the real path
# shows there), the normal build the unit and screen tests, several times faster.
# Both builds compile every test with the same warnings. Q7_RUN_LABELS lists the
# labels a build registers with CTest.
if(Q7_SANITIZE)
  set(Q7_RUN_LABELS_DEFAULT e2e fuzz)
else()
  set(Q7_RUN_LABELS_DEFAULT unit screen)
endif()
set(Q7_RUN_LABELS "${Q7_RUN_LABELS_DEFAULT}" CACHE STRING "Labels of the tests this build runs (unit screen e2e fuzz)")

# End-to-end tests run real programs in real time, each on a display, root, ports
# and print server of its own, side by side with the other tests. The sanitizer
# build runs them several times slower: their time-outs (CTest's and those inside
# the test, which read Q7_TIMEOUT_FACTOR) grow by one factor.
if(Q7_SANITIZE)
  set(Q7_TIMEOUT_FACTOR 3)
else()
  set(Q7_TIMEOUT_FACTOR 1)
endif()

# The properties of an end-to-end test whose own time-out is `timeout` seconds.
function(q7_e2e_properties out timeout)
  math(EXPR scaled "${timeout} * ${Q7_TIMEOUT_FACTOR}")
  set(${out} LABELS e2e TIMEOUT ${scaled} ENVIRONMENT Q7_TIMEOUT_FACTOR=${Q7_TIMEOUT_FACTOR} PARENT_SCOPE)
endfunction()

# The Debian package of each outside program a test runs, for the message when
# one is missing.
set(Q7_PACKAGE_OF_Xvfb xvfb)
set(Q7_PACKAGE_OF_xdotool xdotool)
set(Q7_PACKAGE_OF_import imagemagick)
set(Q7_PACKAGE_OF_convert imagemagick)
set(Q7_PACKAGE_OF_python3 python3)
set(Q7_PACKAGE_OF_cupsd cups-daemon)
set(Q7_PACKAGE_OF_gs ghostscript)
set(Q7_PACKAGE_OF_pdfinfo poppler-utils)
set(Q7_PACKAGE_OF_qpdf qpdf)
set(Q7_PACKAGE_OF_storescp dcmtk)
set(Q7_PACKAGE_OF_dcmdump dcmtk)
set(Q7_PACKAGE_OF_dcm2pnm dcmtk)
set(Q7_PACKAGE_OF_wlmscpfs dcmtk)
set(Q7_PACKAGE_OF_dump2dcm dcmtk)
set(Q7_PACKAGE_OF_dciodvfy dicom3tools)

# The system's Python, not a version manager's shim, which would start a shell for
# every run of a script.
find_program(Q7_PYTHON python3 HINTS /usr/bin REQUIRED)

# Fails the configure when a program a test runs is missing, naming its package.
function(q7_need_programs test)
  foreach(program ${ARGN})
    string(MAKE_C_IDENTIFIER "Q7_PROGRAM_${program}" var)
    find_program(${var} ${program} PATHS /usr/sbin)
    if(NOT ${var})
      set(package "${Q7_PACKAGE_OF_${program}}")
      if(NOT package)
        set(package "the one that holds it")
      endif()
      message(FATAL_ERROR "The test ${test} runs ${program}, which is missing: install the Debian package "
        "${package} (./q7 installs every package tools/debian-packages lists).")
    endif()
  endforeach()
endfunction()

# q7_add_script_test(<name> LABEL <unit|e2e> [TIMEOUT <seconds>] [NEEDS <program>...] COMMAND ...)
# A test that is a script or a program's run rather than GoogleTest cases. It is
# registered only in the build that runs its label; an end-to-end test also needs a
# virtual display and xdotool and ImageMagick to drive and look at it.
function(q7_add_script_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "NEEDS;COMMAND" ${ARGN})
  if(NOT T_LABEL IN_LIST Q7_RUN_LABELS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(T_LABEL STREQUAL "e2e")
    q7_need_programs(${name} Xvfb xdotool import convert ${T_NEEDS})
    q7_e2e_properties(properties ${T_TIMEOUT})
  else()
    q7_need_programs(${name} ${T_NEEDS})
    set(properties LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  endif()
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES ${properties})
endfunction()

# q7_add_e2e_script(<name> SCRIPT <file.py> TIMEOUT <seconds> [NEEDS <program>...] ARGS ...)
# An end-to-end test run by the system's Python from this folder's script. A
# program it runs that is missing fails the configure, naming its package.
function(q7_add_e2e_script name)
  cmake_parse_arguments(T "" "SCRIPT;TIMEOUT" "NEEDS;ARGS" ${ARGN})
  q7_add_script_test(${name} LABEL e2e TIMEOUT ${T_TIMEOUT} NEEDS ${T_NEEDS}
    COMMAND ${Q7_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/${T_SCRIPT} ${T_ARGS})
endfunction()

# The test programs' precompiled header (tests/CMakeLists.txt) serves only code
# compiled with the same options: no position-independence option of CMake's
# (executables take -fPIE, object libraries -fPIC), the compiler's default.
function(q7_share_test_pch target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_precompile_headers(${target} REUSE_FROM q7_test_pch)
endfunction()

# q7_add_test(<name> LABEL <unit|screen|e2e> [TIMEOUT <seconds>] SOURCES ... [LIBS ...])
# One GoogleTest executable whose cases CTest runs one by one, in their own process,
# since the program keeps process-wide state. In a build that does not run its
# label it is only compiled, for the warnings: an object library, neither linked
# nor run, nor instrumented.
function(q7_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_LABEL IN_LIST Q7_RUN_LABELS)
    add_library(${name} OBJECT ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} q7_test_support GTest::gtest GTest::gmock q7_options
      q7_test_options)
    set_target_properties(${name} PROPERTIES Q7_COMPILE_ONLY ON)
    q7_share_test_pch(${name})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} q7_test_support GTest::gtest GTest::gmock GTest::gtest_main q7_options
    q7_test_options)
  if(NOT Q7_SANITIZE)
    q7_share_test_pch(${name})
  endif()
  if(T_LABEL STREQUAL "e2e")
    q7_e2e_properties(properties ${T_TIMEOUT})
  else()
    set(properties LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 60)
endfunction()

# Google Benchmark for the benchmarks: without it they would silently not be
# built, and `./q7 bench` would measure less than it says.
function(q7_need_benchmark bench)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "The benchmark ${bench} needs Google Benchmark, which is missing: install the Debian "
      "package libbenchmark-dev (./q7 installs every package tools/debian-packages lists).")
  endif()
endfunction()

# q7_add_benchmark(<name> SOURCES ... LIBS ...)
# A Google Benchmark program, built in both builds for the warnings; `./q7 bench`
# runs the normal build's, never ctest. Each one is listed in <build>/benchmarks
# (its path in the build folder) for `./q7 bench`: a reused build folder keeps
# the programs of benchmarks since removed.
function(q7_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  q7_need_benchmark(${name})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark q7_options)
  set_property(GLOBAL APPEND PROPERTY Q7_BENCHMARKS
    "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${name}>,${PROJECT_BINARY_DIR}>")
endfunction()

# <build>/benchmarks: one line per benchmark, for `./q7 bench`. Written once every
# folder has declared its benchmarks.
function(q7_write_benchmarks)
  get_property(benchmarks GLOBAL PROPERTY Q7_BENCHMARKS)
  list(JOIN benchmarks "\n" text)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/benchmarks CONTENT "${text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL q7_write_benchmarks)

# q7_add_layer(<library> [BELOW <library>] SOURCES ...)
# One layer of q7win as a static library that links only the layer below it (and
# through it every lower one). The top CMakeLists adds the layers lowest first.
function(q7_add_layer name)
  cmake_parse_arguments(L "" "BELOW" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_BELOW} q7_options)
endfunction()

# q7_add_fuzz_target(<name> SOURCES ... LIBS ... [SMOKE_ARGS ...] [SEEDS <file>...])
# A libFuzzer target over the libraries it links. Its corpus is
# <build>/fuzz/<name>/corpus; SEEDS (files, or outputs of this folder's custom
# commands) are copied into <build>/fuzz/<name>/seeds. `./q7 fuzz` runs every
# target named in <build>/fuzz/targets on its corpus and seeds. CTest runs it
# briefly (label fuzz) with a fixed seed from the seeds alone, writing nothing, so
# that every run takes the same inputs however large the corpus has grown;
# SMOKE_ARGS bound it (-runs=20000 unless given). Every seed runs first; the
# mutations stop after 2 s, a smoke test's share of CI: `./q7 fuzz` is the search.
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
    COMMAND ${name} -seed=1 -timeout=30 -max_total_time=2 ${F_SMOKE_ARGS} -artifact_prefix=${dir}/ ${smoke_inputs})
  # Two of ctest's slots: the sanitizer build runs twice as many tests as there
  # are processors, for the end-to-end tests that mostly wait, and a fuzz run
  # never does.
  set_tests_properties(${name}_smoke PROPERTIES LABELS fuzz TIMEOUT 120 PROCESSORS 2)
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
