# Checked builds: AddressSanitizer with UndefinedBehaviorSanitizer for the whole program and its
# tests, and the fuzz targets over the parsers of outside bytes (clang's libFuzzer). Included
# after the code generator, which runs at build time and stays unchecked.
option(NV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(NV_FUZZ "Also build the fuzz targets (clang only)" OFF)

if(NV_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (CC=clang CXX=clang++)")
endif()

if(NV_SANITIZE OR NV_FUZZ)
  # Any report ends the program, so a test that provokes one fails. The vptr check is left out:
  # it probes memory through a pipe and misreports once a test has used up its file descriptors.
  set(NV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${NV_SANITIZER_FLAGS} -O1)
  add_link_options(${NV_SANITIZER_FLAGS})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-gline-tables-only)
  endif()
endif()
if(NV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
