# How ctest runs the tests: the time each may take, and the order they
# start in. Each folder holding tests calls kx_schedule_tests() once all
# its tests are defined (a deferred call); the tests folder checks at its
# end (kx_schedule_finish) that every folder below it did.

# Every test has a time-out: a test that hangs fails within minutes, named,
# instead of holding the run for ctest's own 25 minutes. The time-out
# guards against a hang and measures no speed: it leaves room for a
# machine loaded several times over (twice as many tests as cores beside
# a build, and more). A test listed below with its cost gets the larger
# of the default and that many times its cost; a test may set its own.
set(kx_test_timeout 300)
set(kx_test_timeout_per_cost 12)

# The order ctest starts the tests in when it has no timings of its own
# (a fresh clone): the longest first, so that the short ones fill the
# cores at the end of the run instead of one long test running alone.
# The figures are seconds measured on two busy cores; besides their order
# they scale the time-outs of the long tests. A test named here that no
# longer exists is skipped.
set(kx_test_costs
    installer_capsule 120
    scr_limits_test 80
    ctl_buttondraw_test 80
    ctl_scrollbardraw_test 60
    pix_inkcombine_test 60
    ctl_graphicdraw_test 40
    installer_payload 60
    engine_startup 50
    payload_section 20
    x11_clipboard 20
    x11_windows 20
    x11_dialogs 20
    x11_printdialogs 40
    x11_dragdrop 20
    x11_statusicon 20
    x11_popups 20
    x11_menus 20
    x11_theme 20
    x11_fields 20
    x11_composition 20
    x11_recreate 20
    x11_startup 15
    x11_installer 15
    x11_cursors 15
    x11_desktop 15
    x11_monitors 10
    x11_layered 15
    x11_redraw_cases 20
    x11_redraw_random 20
    x11_redraw_random_accelerated 15
    script_runner_check 15
    fuzz_build_flags 15
    relaunch 15)

# Gives the tests of the calling folder their time-out (unless set) and
# their place in the order.
function(kx_schedule_tests)
  set(costs ${kx_test_costs})
  if(kx_script_parts)
    foreach(part RANGE 1 ${kx_script_parts})
      list(APPEND costs script_tests_${part} 150)
    endforeach()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    set(timeout ${kx_test_timeout})
    list(FIND costs ${test} at)
    if(at GREATER -1)
      math(EXPR at "${at} + 1")
      list(GET costs ${at} cost)
      set_tests_properties(${test} PROPERTIES COST ${cost})
      math(EXPR scaled "${cost} * ${kx_test_timeout_per_cost}")
      if(scaled GREATER timeout)
        set(timeout ${scaled})
      endif()
    endif()
    get_test_property(${test} TIMEOUT own)
    if(NOT own)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
    endif()
  endforeach()
  set_property(DIRECTORY PROPERTY KX_SCHEDULED ON)
endfunction()

# The calling folder's tests scheduled, and the check that no folder's
# tests were left out (a folder with tests that did not call
# kx_schedule_tests() stops the configuration).
function(kx_schedule_finish)
  kx_schedule_tests()
  kx_require_in_every_folder(KX_SCHEDULED "have no time-out" kx_schedule_tests)
endfunction()
