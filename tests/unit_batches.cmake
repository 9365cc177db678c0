# The unit test files of the sanitizer build compile in batches: one
# program holds the tests of several files, from one source that wraps each
# file's code in a namespace of its own (tests/unit_batch_source.sh). Most
# of a test file's compile is the test framework's and the standard
# library's templates, which a batch instantiates once for all its files.
# ctest still has one test per file, by the file's name: it runs the
# batch's program with --kx_test_file=NAME (tests/support/unit_batch_main.cpp),
# which runs that file's tests only. Other builds give every file a program
# of its own, so that each file is seen to build on its own.

set(KX_UNIT_BATCH_SIZE 16)

# Files that keep a program of their own: a library linked in for their
# tests alone would stand in every program of the batch (and bind what the
# engine otherwise loads on first use); the engine's address that
# svc_resolve_test reads holds the program's own name.
set(KX_UNIT_ALONE fnd_md5_test fnd_regex_test fnd_taggedrecord_test svc_ssl_test svc_resolve_test)
# A file whose text has one of these keeps a program of its own too: it has
# its own main, sets up every test of its program (a global environment),
# or declares a name defined elsewhere (a sanitizer's defaults, a library's
# function, a variable of the C library), which inside the namespace of a
# batch would name another.
set(kx_unit_alone_marks "int main\\(|AddGlobalTestEnvironment|(^|\n)[ \t]*extern ")
# Test-side headers that give one name another meaning than others do
# (kxtest::Bytes): a file including one of them shares a batch only with
# files that do too.
set(kx_unit_apart_marks "tests/support/(image_files|control_draw|image_stream)\\.h")

# The program that holds the tests of a unit test file (by its name).
function(kx_unit_target name out)
  get_property(target GLOBAL PROPERTY KX_UNIT_TARGET_${name})
  if(NOT target)
    message(FATAL_ERROR "no unit test file ${name}")
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# What every unit test program compiles and links with.
function(kx_unit_program target)
  kx_plain_test_code(${target})
  target_link_libraries(${target} PRIVATE ${KX_TEST_CORE} kxtestsupport GTest::gtest GTest::gmock)
  target_precompile_headers(${target} REUSE_FROM kxtestpch)
endfunction()

# The ctest test of one unit test file, run by that program with arguments.
function(kx_unit_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1")
  set_property(GLOBAL PROPERTY KX_UNIT_TARGET_${name} ${target})
endfunction()

# A program of its own for one unit test file.
function(kx_unit_alone source)
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  kx_unit_program(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  kx_unit_test(${name} ${name})
endfunction()

# One program for the given unit test files.
function(kx_unit_batch target)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/unit_batches/${target}.cpp)
  add_custom_command(OUTPUT ${source}
                     COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/unit_batch_source.sh ${source} ${ARGN}
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit_batch_source.sh ${ARGN}
                     VERBATIM)
  add_executable(${target} ${source})
  kx_unit_program(${target})
  target_link_libraries(${target} PRIVATE kxunitmain)
  # A file's record holding a type of the file's own anonymous namespace is
  # sound; in a batch GCC would warn of it as if the file were a header.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  foreach(file ${ARGN})
    get_filename_component(name ${file} NAME_WE)
    kx_unit_test(${name} ${target} --kx_test_file=${name})
  endforeach()
endfunction()

# The test suites a unit test file defines tests of, by name.
function(kx_unit_suites text out)
  string(REGEX MATCHALL "TEST(_F|_P)?\\([ \t\r\n]*[A-Za-z0-9_]+" uses "${text}")
  list(TRANSFORM uses REPLACE "^[A-Z_]*\\([ \t\r\n]*" "")
  list(REMOVE_DUPLICATES uses)
  set(${out} ${uses} PARENT_SCOPE)
endfunction()

# The programs of the given unit test files: those kept alone, and batches
# of the others, each batch of one kind (apart or not). The files of a kind
# fill its batches in their order, evenly, at most KX_UNIT_BATCH_SIZE each;
# a file goes to the first batch with room that holds no test suite of the
# same name (a suite is one for the whole program, and two fixtures of one
# name from two files would meet in it).
function(kx_unit_programs)
  add_library(kxunitmain OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/support/unit_batch_main.cpp)
  target_link_libraries(kxunitmain PRIVATE GTest::gtest)
  kx_plain_test_code(kxunitmain)
  set(plain)
  set(apart)
  foreach(source ${ARGN})
    get_filename_component(name ${source} NAME_WE)
    file(READ ${source} text)
    if(name IN_LIST KX_UNIT_ALONE OR text MATCHES "${kx_unit_alone_marks}")
      kx_unit_alone(${source})
      continue()
    elseif(text MATCHES "${kx_unit_apart_marks}")
      list(APPEND apart ${source})
    else()
      list(APPEND plain ${source})
    endif()
    kx_unit_suites("${text}" suites_${name})
  endforeach()
  set(index 0)
  foreach(kind plain apart)
    list(LENGTH ${kind} count)
    math(EXPR batches "(${count} + ${KX_UNIT_BATCH_SIZE} - 1) / ${KX_UNIT_BATCH_SIZE}")
    if(batches EQUAL 0)
      continue()
    endif()
    math(EXPR room "(${count} + ${batches} - 1) / ${batches}")
    set(first ${index})
    foreach(source ${${kind}})
      get_filename_component(name ${source} NAME_WE)
      set(at ${first})
      while(TRUE)
        if(at EQUAL index)
          set(files_${at})
          set(suites_of_${at})
          math(EXPR index "${index} + 1")
          break()
        endif()
        list(LENGTH files_${at} held)
        set(shared ${suites_of_${at}})
        string(REPLACE ";" "|" alternatives "${suites_${name}}")
        list(FILTER shared INCLUDE REGEX "^(${alternatives})$")
        if(held LESS room AND NOT shared)
          break()
        endif()
        math(EXPR at "${at} + 1")
      endwhile()
      list(APPEND files_${at} ${source})
      list(APPEND suites_of_${at} ${suites_${name}})
    endforeach()
  endforeach()
  if(index GREATER 0)
    math(EXPR last "${index} - 1")
    foreach(at RANGE ${last})
      kx_unit_batch(kxunit_batch_${at} ${files_${at}})
    endforeach()
  endif()
endfunction()
