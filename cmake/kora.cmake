# Target helpers: every deliverable and test directory is declared with one line.

# kora_deliverable(NAME [FILE name] [LIBS ...]): all .cpp files below this directory become NAME_core, a static
# library that tests link directly, and NAME.so, the deliverable itself, which exports exactly the
# entry points listed in exports.map and is found by the platform's loader under its Windows name.
function(kora_deliverable name)
  cmake_parse_arguments(K "" "FILE" "LIBS" ${ARGN})
  if(NOT K_FILE)
    set(K_FILE ${name})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name}_core STATIC ${srcs})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_SOURCE_DIR}/platform)
  target_link_libraries(${name}_core PUBLIC ${K_LIBS})
  add_library(${name} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_core>" ${K_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${K_FILE}
                        LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/exports.map
                      -Wl,--no-undefined)
  add_dependencies(kora_tests ${name})
endfunction()

# kora_platform(NAME [LIBS ...]): a platform stand-in, built as a shared library so that every
# deliverable and test in one process sees the same system state (registry, windows, TLS, chip).
function(kora_platform name)
  cmake_parse_arguments(K "" "FILE" "LIBS" ${ARGN})
  if(NOT K_FILE)
    set(K_FILE ${name})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} SHARED ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${K_LIBS})
  target_compile_options(${name} PRIVATE -fvisibility=default)
  target_compile_definitions(${name} PRIVATE KORA_BIN_DIR="${KORA_BIN_DIR}")
endfunction()

# kora_test_dir(DIR [UNITY] [EXCLUDE regex] [THREADS_NEED regex] LIBS ...): one GoogleTest program per directory of tests/, of every
# .cpp file there except those matching EXCLUDE (sources the directory shares with another program
# through a library of their own, so that they are compiled once).
#
# ThreadSanitizer's configuration runs only the tests that start threads of their own
# (scripts/thread_tests.sh), so a program that holds such tests is built there of the sources they
# need: those that name one, those that name no test (fixtures, tables of rows) and those
# THREADS_NEED matches (the files of a table that lists threaded rows). A source's contents then decide
# the program, so editing one configures that build again.
function(kora_test_dir dir)
  cmake_parse_arguments(K "UNITY" "EXCLUDE;THREADS_NEED" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(K_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${K_EXCLUDE}")
  endif()
  if(KORA_SANITIZE_THREAD)
    set(threaded)
    set(helpers)
    foreach(src ${srcs})
      file(READ ${src} text)
      if(text MATCHES "[A-Za-z0-9]_Threads([^A-Za-z0-9_]|$)" OR (K_THREADS_NEED AND src MATCHES "${K_THREADS_NEED}"))
        list(APPEND threaded ${src})
      elseif(NOT text MATCHES "(^|\n)[ \t]*(TYPED_)?TEST(_F|_P)?\\(")
        list(APPEND helpers ${src})
      endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${srcs})
    if(threaded)
      set(srcs ${threaded} ${helpers})
    endif()
  endif()
  if(NOT srcs)
    return()
  endif()
  set(t test_${dir})
  add_executable(${t} ${srcs})
  add_dependencies(kora_tests ${t})
  target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # Cores are linked whole, as in the deliverable, so no object is silently left out.
  foreach(lib ${K_LIBS})
    if(lib MATCHES "_core$")
      target_link_libraries(${t} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    else()
      target_link_libraries(${t} PRIVATE ${lib})
    endif()
  endforeach()
  target_link_libraries(${t} PRIVATE gtest gtest_main Threads::Threads)
  target_compile_definitions(${t} PRIVATE KORA_BIN_DIR="${KORA_BIN_DIR}"
                             KORA_TEST_ROUTE="${KORA_TEST_ROUTE}")
  kora_test_code(${t})
  # UNITY: the program's sources are compiled eight to a unit (CMake's unity build): each unit
  # loads the precompiled test framework once (about two seconds of processor time, whatever the
  # source holds) and instantiates its assertions once. Their helpers of file scope then carry
  # names no other source of the program gives anything else.
  if(K_UNITY)
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  # The test framework's headers, which cost a test source more than its own code, are compiled once
  # per configuration, by a program of no tests built with the test programs' flags.
  if(NOT TARGET kora_test_pch)
    add_executable(kora_test_pch EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    set_target_properties(kora_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(kora_test_pch PRIVATE gtest gtest_main Threads::Threads)
    target_compile_definitions(kora_test_pch PRIVATE KORA_BIN_DIR="${KORA_BIN_DIR}"
                               KORA_TEST_ROUTE="${KORA_TEST_ROUTE}")
    kora_test_code(kora_test_pch)
    target_precompile_headers(kora_test_pch PRIVATE <gtest/gtest.h>)
  endif()
  target_precompile_headers(${t} REUSE_FROM kora_test_pch)
  # Each test carries its directory as a label, so that a run can take the programs it wants (ctest -L).
  gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "KORA_TEST_ROUTE=${KORA_TEST_ROUTE}" LABELS ${dir})
endfunction()

# kora_test_code(TARGET): test code is built without the address and undefined-behaviour
# sanitizers: they watch the code under test (the deliverables and the stand-ins, which are
# instrumented), and instrumenting the tests' own sources doubled their cost. The program is still
# linked with the sanitizers' run time. ThreadSanitizer keeps its instrumentation everywhere: it
# must see the test threads' own synchronisation. The tests' own code is optimised for debugging
# (-Og): the test framework's macros compiled with -O2 took 40 % of a configuration's build
# (measured cold, i386: 647 s of processor time against 383 s), while the test programs run only
# a tenth longer under qemu-i386 without it; the code under test keeps the configuration's
# optimisation.
function(kora_test_code target)
  if(KORA_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
  target_compile_options(${target} PRIVATE -Og)
endfunction()

# kora_bench_dir(DIR LIBS ...): one Google Benchmark program per directory of bench/.
function(kora_bench_dir dir)
  cmake_parse_arguments(K "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  add_executable(bench_${dir} ${srcs})
  target_link_libraries(bench_${dir} PRIVATE ${K_LIBS} benchmark::benchmark_main)
endfunction()
