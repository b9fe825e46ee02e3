# Warnings for our own targets: call brume62_warnings(target) on each.
function(brume62_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(BRUME62_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
