# Compiler flags shared by both configurations.
if(NOT KORA_ARCH)
  set(KORA_ARCH host CACHE STRING "target architecture" FORCE)
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
                    -fno-strict-aliasing -fvisibility=hidden)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)

if(KORA_ARCH STREQUAL "i386")
  # x87 is the -m32 default. Generated code and NT callers only keep 4-byte stack alignment.
  add_compile_options(-mincoming-stack-boundary=2 -mfpmath=387)
  # 64-bit file offsets and inode numbers: directory reads fail on large inodes otherwise.
  add_compile_definitions(KORA_I386=1 _FILE_OFFSET_BITS=64)
else()
  # Same x87 arithmetic as the product so both builds compute the same bits.
  add_compile_options(-mfpmath=387)
  add_compile_definitions(KORA_HOST=1)
endif()

option(KORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KORA_SANITIZE)
  # GCC leaves float-cast-overflow out of "undefined"; out-of-range float to integer conversions
  # are exactly what bad vertex and state values produce.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  add_compile_definitions(KORA_SANITIZE=1)
endif()
# ThreadSanitizer (host only, a build directory of its own): for the tests in which threads share
# the client driver, the engine and the DirectDraw runtime.
option(KORA_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(KORA_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(KORA_SANITIZE_THREAD=1)
endif()

# Debug information: full by default, for a developer's debugger. OFF leaves it out where nobody
# reads it (CI's builds): none in the plain builds, line tables in the sanitizer builds, whose
# reports name the source lines. Debug information never changes the generated code.
option(KORA_DEBUG_INFO "Full debug information (-g); OFF: none, or line tables when sanitizing" ON)
if(NOT KORA_DEBUG_INFO)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" " " CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
  if(KORA_SANITIZE OR KORA_SANITIZE_THREAD)
    add_compile_options(-g1)
  endif()
endif()
