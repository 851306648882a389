# Decide how i386 test programs run: natively when this kernel starts them, else under qemu-i386.
if(KORA_ARCH STREQUAL "i386")
  set(_probe_dir ${CMAKE_BINARY_DIR}/probe)
  file(MAKE_DIRECTORY ${_probe_dir})
  file(WRITE ${_probe_dir}/probe.cpp "int main() { return sizeof(void*) == 4 ? 0 : 1; }\n")
  try_compile(_probe_built ${_probe_dir}/bin ${_probe_dir}/probe.cpp
              COPY_FILE ${_probe_dir}/probe)
  set(KORA_TEST_ROUTE native)
  if(_probe_built)
    execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE _probe_rc OUTPUT_QUIET ERROR_QUIET)
    option(KORA_FORCE_QEMU "run i386 tests under qemu-i386 even where the kernel runs them" OFF)
    if(KORA_FORCE_QEMU OR NOT _probe_rc STREQUAL "0")
      find_program(QEMU_I386 qemu-i386 REQUIRED)
      set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_I386})
      if(KORA_SANITIZE)
        # LeakSanitizer stops the world with ptrace, which qemu-i386 does not emulate: the
        # program hangs at exit. Address and undefined-behaviour checks still work there. The
        # sanitizer reads its options from /proc/self/environ, which is qemu's own environment.
        # The address sanitizer takes i386 user memory to end at 3 GB while qemu-i386 maps guest
        # blocks anywhere below 4 GB; a program that maps much (thousands of contexts, blocks held
        # in the sanitizer's quarantine) then stops on the allocator's address check. Reserving
        # 3 GB of guest address space keeps every mapping where the sanitizer expects it.
        set(CMAKE_CROSSCOMPILING_EMULATOR env ASAN_OPTIONS=detect_leaks=0 ${QEMU_I386} -R 0xC0000000)
      endif()
      set(KORA_TEST_ROUTE qemu)
    endif()
  else()
    message(FATAL_ERROR "the i386 compiler cannot build a trivial program (is g++-multilib installed?)")
  endif()
else()
  set(KORA_TEST_ROUTE native)
endif()
message(STATUS "test route for ${KORA_ARCH}: ${KORA_TEST_ROUTE}")
