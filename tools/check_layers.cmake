# The layer rule, checked at every build: the programs, the examples and the
# library see the emulated PC only through platform/pc.h, ports.h, services.h
# and bios_data.h; besides those they include the library's headers, their
# own folder's, and the C++ standard library, but none of its headers that
# reach the host (clocks, threads, files, streams, signals, host randomness)
# nor any C or system header (SDL, PNG, POSIX: every <...> with a '.' or a '/')
# but the compiler's own vector intrinsics (<immintrin.h>: instructions of the
# host's processor, as vector extensions are, with no reach beyond it).
#   cmake -DROOT=<repository> -DSTAMP=<file written when all is well> -P tools/check_layers.cmake
# A breach stops the build with the file, the line and the header.
cmake_minimum_required(VERSION 3.25)
set(platform_headers platform/pc.h platform/ports.h platform/services.h platform/bios_data.h)
set(compiler_headers immintrin.h)
set(host_headers chrono ctime thread future mutex shared_mutex condition_variable stop_token semaphore latch barrier
    fstream filesystem iostream istream ostream cstdio csignal random)
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/lib/*.h ${ROOT}/lib/*.cpp ${ROOT}/programs/*.h
     ${ROOT}/programs/*.cpp ${ROOT}/examples/*.h ${ROOT}/examples/*.cpp)
set(breaches "")
foreach(src IN LISTS sources)
  get_filename_component(own ${src} DIRECTORY)
  file(STRINGS ${ROOT}/${src} lines)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
      continue()
    endif()
    set(open ${CMAKE_MATCH_1})
    set(header ${CMAKE_MATCH_2})
    set(why "")
    if(open STREQUAL "<")
      if(header IN_LIST compiler_headers)
        # the processor's instructions
      elseif(header MATCHES "[./]")
        set(why "a C or system header")
      elseif(header IN_LIST host_headers)
        set(why "a standard header that reaches the host")
      endif()
    elseif(header MATCHES "^platform/")
      if(NOT header IN_LIST platform_headers)
        set(why "the platform's inside")
      endif()
    elseif(NOT header MATCHES "^lib/[^/]+\\.h$")
      get_filename_component(dir ${header} DIRECTORY)
      if(NOT dir STREQUAL own)
        set(why "outside its own folder and the library")
      endif()
    endif()
    if(why)
      if(open STREQUAL "<")
        string(APPEND breaches "${src}:${n}: includes <${header}>: ${why}\n")
      else()
        string(APPEND breaches "${src}:${n}: includes \"${header}\": ${why}\n")
      endif()
    endif()
  endforeach()
endforeach()
if(breaches)
  # NOTICE prints the lines as they are (an error's text is re-wrapped).
  message(NOTICE "${breaches}layers: programs, examples and lib/ may include only platform/pc.h, ports.h, "
          "services.h and bios_data.h of the platform, the library, their own folder and the C++ library "
          "without its host parts")
  message(FATAL_ERROR "layers: the rule is broken (above)")
endif()
file(WRITE ${STAMP} "")
