# Libraries bound on first use (the loader is shim_lazylibrary.cpp).
#
# kx_link_on_first_use(TARGET GROUP ITEM... [DIRECT REGEX...]) gives the
# target the compile flags of the items (imported targets or library
# files) and, instead of linking their shared libraries, a stub for every
# function each library exports: the first call of a stub loads the
# library (dlopen) and finds the function (dlsym), later calls jump
# straight to it. A program then maps those libraries only once it calls
# into them, and a script that never shows a window, plays a sound or
# prints starts without them. Libraries whose file name matches a DIRECT
# pattern are linked as usual (those another linked library needs anyway).
# KXLazyLibrariesLoad(GROUP) loads a group's libraries ahead of their first
# call, so that a caller can go on without them when one is missing.
#
# The stubs are x86-64 assembly; elsewhere, or with KX_LAZY_LIBRARIES off,
# the libraries are linked as usual.

option(KX_LAZY_LIBRARIES "Load the window, media, printing and drawing libraries on first use" ON)

if(KX_LAZY_LIBRARIES AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_NM AND CMAKE_READELF)
  set(KX_LAZY_STUBS ON)
  enable_language(ASM)
  add_library(kxlazystubs STATIC)
  set_target_properties(kxlazystubs PROPERTIES LINKER_LANGUAGE C)
  # The options every target gets (sanitizers, definitions, dependency
  # files) are for C and C++: clang warns of each one an assembly file
  # leaves unused.
  target_compile_options(kxlazystubs PRIVATE $<$<COMPILE_LANG_AND_ID:ASM,Clang>:-Wno-unused-command-line-argument>)
  # The stubs call the loader, which the engine's library holds: the linker
  # takes it from there whichever stubs a program uses.
  target_link_options(kxlazystubs INTERFACE "LINKER:--undefined=KXLazySymbolResolve")
else()
  set(KX_LAZY_STUBS OFF)
endif()

# The library files an item stands for: an imported library's location,
# the files of its link interface, or the item itself when it is a file.
function(kx_lazy_library_files item out)
  set(files "")
  if(TARGET ${item})
    get_target_property(location ${item} IMPORTED_LOCATION)
    if(location)
      list(APPEND files ${location})
    endif()
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(links)
      foreach(link ${links})
        kx_lazy_library_files(${link} more)
        list(APPEND files ${more})
      endforeach()
    endif()
  elseif(item MATCHES "\\.so(\\.[0-9]+)*$")
    list(APPEND files ${item})
  endif()
  list(REMOVE_DUPLICATES files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Writes the stubs of one shared library to the file: its soname, the
# names of its exported functions, a slot for each and the function
# symbols themselves. Names another lazily bound library already gave are
# left to that one.
function(kx_lazy_write_stubs library group file)
  execute_process(COMMAND ${CMAKE_READELF} -d ${library} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "no soname in ${library}")
  endif()
  set(soname ${CMAKE_MATCH_1})
  execute_process(COMMAND ${CMAKE_NM} -D --defined-only ${library} OUTPUT_VARIABLE exports RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot list the functions of ${library}")
  endif()
  string(MAKE_C_IDENTIFIER ${soname} id)
  set(id "kxlazy_${id}")
  get_property(taken GLOBAL PROPERTY KX_LAZY_NAMES)
  string(REPLACE "\n" ";" lines "${exports}")
  set(names "")
  foreach(line ${lines})
    # "address type name", the name with "@@version" for a default version;
    # "@version" alone marks an older version, never the one linked.
    if(line MATCHES "^[0-9a-fA-F]+ [TWi] ([A-Za-z_][A-Za-z0-9_]*)(@@[^ ]*)?$")
      set(name ${CMAKE_MATCH_1})
      if(NOT name MATCHES "^_(init|fini)$")
        list(APPEND names ${name})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(REMOVE_ITEM names ${taken} "")
  set_property(GLOBAL APPEND PROPERTY KX_LAZY_NAMES ${names})
  list(LENGTH names count)

  set(text "# Stubs of ${soname}, written by shim_lazylibrary.cmake from ${library}.\n")
  string(APPEND text "\t.section .note.GNU-stack,\"\",@progbits\n")
  string(APPEND text "\t.section .rodata.${id},\"a\"\n${id}_soname:\n\t.asciz \"${soname}\"\n")
  string(APPEND text "${id}_group:\n\t.asciz \"${group}\"\n${id}_names:\n")
  set(offsets "")
  set(stubs "")
  set(index 0)
  foreach(name ${names})
    string(APPEND text "${id}_n${index}:\n\t.asciz \"${name}\"\n")
    string(APPEND offsets "\t.long ${id}_n${index} - ${id}_names\n")
    math(EXPR slot "${index} * 8")
    string(APPEND stubs "\t.globl ${name}\n\t.type ${name}, @function\n${name}:\n"
                        "\tmovq ${id}_slots+${slot}(%rip), %r11\n\ttestq %r11, %r11\n\tje 1f\n\tjmpq *%r11\n"
                        "1:\tmovl $${index}, %r11d\n\tjmp ${id}_resolve\n\t.size ${name}, .-${name}\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND text "\t.p2align 2\n${id}_offsets:\n${offsets}")
  # The slots start empty (no relocation to apply at start-up); the loader
  # fills each on its stub's first call.
  string(APPEND text "\t.bss\n\t.p2align 3\n${id}_slots:\n\t.zero ${count} * 8 + 8\n")
  # The table the loader reads (struct KXLazyLibrary), listed in the
  # section the loader walks to find a group's libraries.
  string(APPEND text "\t.data\n\t.p2align 3\n${id}_table:\n\t.quad ${id}_soname\n\t.quad ${id}_group\n"
                     "\t.quad ${id}_names\n\t.quad ${id}_offsets\n\t.quad ${id}_slots\n\t.quad ${count}\n"
                     "\t.quad 0\n")
  string(APPEND text "\t.section kxlazy_tables,\"aw\"\n\t.p2align 3\n\t.quad ${id}_table\n")
  # The first call of a stub comes here with the function's index in r11:
  # the argument registers (and al, the count of vector registers a
  # variadic call uses) are kept across the loader, the stack is aligned
  # for it, and the function it answers is entered as if called directly.
  string(APPEND text "\t.text\n\t.p2align 4\n${id}_resolve:\n"
                     "\tpushq %rbp\n\tmovq %rsp, %rbp\n"
                     "\tpushq %rdi\n\tpushq %rsi\n\tpushq %rdx\n\tpushq %rcx\n\tpushq %r8\n\tpushq %r9\n\tpushq %rax\n"
                     "\tsubq $136, %rsp\n")
  foreach(register RANGE 7)
    math(EXPR at "${register} * 16")
    string(APPEND text "\tmovdqu %xmm${register}, ${at}(%rsp)\n")
  endforeach()
  string(APPEND text "\tleaq ${id}_table(%rip), %rdi\n\tmovl %r11d, %esi\n\tcall KXLazySymbolResolve@PLT\n"
                     "\tmovq %rax, %r11\n")
  foreach(register RANGE 7)
    math(EXPR at "${register} * 16")
    string(APPEND text "\tmovdqu ${at}(%rsp), %xmm${register}\n")
  endforeach()
  string(APPEND text "\taddq $136, %rsp\n"
                     "\tpopq %rax\n\tpopq %r9\n\tpopq %r8\n\tpopq %rcx\n\tpopq %rdx\n\tpopq %rsi\n\tpopq %rdi\n"
                     "\tpopq %rbp\n\tjmpq *%r11\n")
  string(APPEND text "${stubs}")
  # Rewritten only when it changed, so that a new configure run rebuilds
  # nothing.
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
endfunction()

function(kx_link_on_first_use target group)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DIRECT")
  set(items ${arg_UNPARSED_ARGUMENTS})
  if(NOT KX_LAZY_STUBS)
    target_link_libraries(${target} PUBLIC ${items})
    return()
  endif()
  # The group's compile flags, direct libraries and stubs, as one library
  # the target links.
  set(group_target kxlazy_${group})
  add_library(${group_target} INTERFACE)
  target_link_libraries(${group_target} INTERFACE kxlazystubs)
  foreach(item ${items})
    if(TARGET ${item})
      foreach(property INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS)
        get_target_property(values ${item} INTERFACE_${property})
        if(values)
          set_property(TARGET ${group_target} APPEND PROPERTY INTERFACE_${property} ${values})
        endif()
      endforeach()
    endif()
    kx_lazy_library_files(${item} files)
    foreach(library ${files})
      set(direct OFF)
      foreach(pattern ${arg_DIRECT})
        if(library MATCHES "${pattern}")
          set(direct ON)
        endif()
      endforeach()
      if(direct)
        target_link_libraries(${group_target} INTERFACE ${library})
        continue()
      endif()
      get_filename_component(name ${library} NAME)
      string(MAKE_C_IDENTIFIER ${name} name)
      set(file ${CMAKE_BINARY_DIR}/lazy/${name}.s)
      get_property(done GLOBAL PROPERTY KX_LAZY_FILES)
      if(NOT file IN_LIST done)
        set_property(GLOBAL APPEND PROPERTY KX_LAZY_FILES ${file})
        kx_lazy_write_stubs(${library} ${group} ${file})
        target_sources(kxlazystubs PRIVATE ${file})
      endif()
    endforeach()
  endforeach()
  target_link_libraries(${target} PUBLIC ${group_target})
endfunction()
