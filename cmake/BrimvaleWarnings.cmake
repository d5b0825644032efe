# Warnings in our own code (not in the framework's). They are errors only with BRIMVALE_WERROR,
# which the project's own scripts and CI turn on; a user's or packager's plain build, with
# whichever compiler, is not stopped by a warning a newer or different compiler adds.
option(BRIMVALE_WERROR "Treat warnings in the project's own code as errors" OFF)

set(BRIMVALE_WARNING_OPTIONS)
if(MSVC)
  list(APPEND BRIMVALE_WARNING_OPTIONS /W4)
  if(BRIMVALE_WERROR)
    list(APPEND BRIMVALE_WARNING_OPTIONS /WX)
  endif()
else()
  list(APPEND BRIMVALE_WARNING_OPTIONS -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND BRIMVALE_WARNING_OPTIONS -Wno-unknown-warning-option)
  endif()
  if(BRIMVALE_WERROR)
    list(APPEND BRIMVALE_WARNING_OPTIONS -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC 12 reports -Wrestrict inside libstdc++'s string concatenation at -O2 and above, a
      # known false positive in the library's own code: still shown, not fatal.
      list(APPEND BRIMVALE_WARNING_OPTIONS -Wno-error=restrict)
    endif()
  endif()
endif()

function(brimvale_warnings target)
  target_compile_options(${target} PRIVATE ${BRIMVALE_WARNING_OPTIONS})
endfunction()
