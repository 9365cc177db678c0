# Every test runs with a home, a runtime folder and a temporary folder of
# its own under the build folder, made empty again at the start of each
# run by the test `hermetic_folders`: what libraries record in a home
# (caches, the sound server's runtime link) or leave in a temporary folder
# stays in the build folder, and no run sees what an earlier one left.
# Each folder holding tests calls kx_hermetic_tests() once all its tests
# are defined (a deferred call); the tests folder checks at its end that
# every folder below it did.

set(KX_HERMETIC_ROOT ${PROJECT_BINARY_DIR}/tests/hermetic)

# The variables each test gets, as NAME=value under the test's own folder.
# The media library never tries JACK for the session's sound: its client
# leaves a folder in /dev/shm, whatever the test's folders, even when no
# JACK server runs. The leak checker keeps the table of the suppressions
# it used to itself: it is no finding, and it would stand among the output
# a test compares.
function(kx_hermetic_environment test out)
  set(root ${KX_HERMETIC_ROOT}/${test})
  set(${out}
      HOME=${root}/home
      XDG_CONFIG_HOME=${root}/home/.config
      XDG_CACHE_HOME=${root}/home/.cache
      XDG_DATA_HOME=${root}/home/.local/share
      XDG_STATE_HOME=${root}/home/.local/state
      XDG_RUNTIME_DIR=${root}/run
      TMPDIR=${root}/tmp
      TMP=${root}/tmp
      GST_PLUGIN_FEATURE_RANK=jackaudiosink:NONE,jackaudiosrc:NONE
      LSAN_OPTIONS=print_suppressions=0
      PARENT_SCOPE)
endfunction()

# Gives every test of the calling folder its own folders, keeping the
# variables a test sets itself (ASAN_OPTIONS, or a HOME of its own).
function(kx_hermetic_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    if(test STREQUAL "hermetic_folders")
      continue()
    endif()
    get_test_property(${test} ENVIRONMENT environment)
    if(NOT environment)
      set(environment)
    endif()
    kx_hermetic_environment(${test} hermetic)
    foreach(setting ${hermetic})
      string(REGEX REPLACE "=.*" "" variable "${setting}")
      if(NOT environment MATCHES "(^|;)${variable}=")
        list(APPEND environment "${setting}")
      endif()
    endforeach()
    get_test_property(${test} FIXTURES_REQUIRED fixtures)
    if(NOT fixtures)
      set(fixtures)
    endif()
    list(APPEND fixtures kx_hermetic)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}" FIXTURES_REQUIRED "${fixtures}")
    set_property(GLOBAL APPEND PROPERTY KX_HERMETIC_TESTS ${test})
  endforeach()
  set_property(DIRECTORY PROPERTY KX_HERMETIC ON)
endfunction()

# Stops the configuration when a folder at or below the calling one holds
# tests but never set the directory property (its CMakeLists.txt did not
# call the function named, which sets it).
function(kx_require_in_every_folder property problem function)
  set(pending ${CMAKE_CURRENT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subfolders})
    get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
    get_property(done DIRECTORY ${folder} PROPERTY ${property})
    if(tests AND NOT done)
      message(FATAL_ERROR "The tests of ${folder} ${problem}: "
                          "end its CMakeLists.txt with cmake_language(DEFER CALL ${function})")
    endif()
  endwhile()
endfunction()

# The folders' maker, which every test requires, and the check that no
# folder's tests were left out (a folder with tests that did not call
# kx_hermetic_tests() stops the configuration).
function(kx_hermetic_finish)
  kx_hermetic_tests()
  kx_require_in_every_folder(KX_HERMETIC "have no folders of their own" kx_hermetic_tests)
  get_property(names GLOBAL PROPERTY KX_HERMETIC_TESTS)
  string(REPLACE ";" "\n" names "${names}")
  file(WRITE ${KX_HERMETIC_ROOT}.list "${names}\n")
  add_test(NAME hermetic_folders
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/hermetic_folders.sh ${KX_HERMETIC_ROOT}
                   ${KX_HERMETIC_ROOT}.list)
  set_tests_properties(hermetic_folders PROPERTIES FIXTURES_SETUP kx_hermetic)
endfunction()
