# What the layout checks share: an installation of the build tree and the
# ELF files of a tree.

# elf_files(<root> <out>): every ELF file below <root>, symbolic links to one
# included.
function(elf_files root out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/*")
  set(elf)
  foreach(file IN LISTS files)
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf ${file})
    endif()
  endforeach()
  set(${out} "${elf}" PARENT_SCOPE)
endfunction()

# install_tree(<build tree> <prefix> [<install options>...]): installs the
# build tree into a fresh <prefix>.
function(install_tree build prefix)
  file(REMOVE_RECURSE ${prefix})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${prefix} ${ARGN}
    OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install into ${prefix} failed")
  endif()
endfunction()
