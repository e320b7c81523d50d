# Run by cpack on the staged files before it packs them: every ELF file is
# stripped as Debian's dh_strip does it (symbols, debug information, the
# compiler's .comment and .note sections), whichever rule installed it.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_VARNOTH_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
        RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "Cannot strip ${file}")
    endif()
  endif()
endforeach()
