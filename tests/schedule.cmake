# The order ctest starts the tests in when it has no timings of its own
# (a fresh clone): the longest first, so that the short ones fill the
# cores at the end of the run instead of one long test running alone.
# The figures are seconds measured on two busy cores; only their order
# matters. A test named here that no longer exists is skipped.
set(kx_test_costs
    installer_capsule 120
    scr_limits_test 80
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
foreach(part RANGE 1 ${kx_script_parts})
  list(APPEND kx_test_costs script_tests_${part} 150)
endforeach()
while(kx_test_costs)
  list(POP_FRONT kx_test_costs name cost)
  if(TEST ${name})
    set_tests_properties(${name} PROPERTIES COST ${cost})
  endif()
endwhile()
