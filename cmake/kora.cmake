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

# kora_test_dir(DIR LIBS ...): one GoogleTest program per directory of tests/.
function(kora_test_dir dir)
  cmake_parse_arguments(K "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(t test_${dir})
  add_executable(${t} ${srcs})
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
  # Each test carries its directory as a label, so that a run can take the programs it wants (ctest -L).
  gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "KORA_TEST_ROUTE=${KORA_TEST_ROUTE}" LABELS ${dir})
endfunction()

# kora_bench_dir(DIR LIBS ...): one Google Benchmark program per directory of bench/.
function(kora_bench_dir dir)
  cmake_parse_arguments(K "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  add_executable(bench_${dir} ${srcs})
  target_link_libraries(bench_${dir} PRIVATE ${K_LIBS} benchmark::benchmark_main)
endfunction()
