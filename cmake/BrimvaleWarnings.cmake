# Warnings are errors in our own code (not in the framework's).
function(brimvale_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unknown-warning-option)
  endif()
endfunction()
