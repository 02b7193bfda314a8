# The real program driven like a user under a virtual display, against the fake QV2 in a private
# network namespace: discovery, the full read, every tab (screenshots left in the build folder),
# a .bin upload through the program's own file dialog, and a clean quit. The fake device holds values
# the pages have no item for: the read sends nothing back, and one effects edit sends them as held.
add_test(NAME e2e.RealProgramReadsShowsUploadsAndQuits
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/e2e-test.sh $<TARGET_FILE:QuorvantelleConfigure> $<TARGET_FILE:fake_qv2>
                 ${CMAKE_CURRENT_BINARY_DIR}/e2e/program)
set_tests_properties(e2e.RealProgramReadsShowsUploadsAndQuits PROPERTIES LABELS e2e TIMEOUT 90 SKIP_RETURN_CODE 77)

# Firmware uploads through the program's Upgrade dialog against faulty peers: a file too large for
# the buffer refused, a device whose acknowledgements come twice, late or out of order while DATA
# packets are lost, one that acknowledges every block as block 1, and one that stops acknowledging;
# the status label's final text is read off a screenshot.
foreach(case too-large stray-acks block-one stops-acking)
    add_test(NAME e2e.UpgradeThroughTheDialog.${case}
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/e2e-upgrade-test.sh $<TARGET_FILE:QuorvantelleConfigure> $<TARGET_FILE:fake_qv2>
                     $<TARGET_FILE:label_check> ${CMAKE_CURRENT_BINARY_DIR}/e2e/upgrade-${case} ${case})
    set_tests_properties(e2e.UpgradeThroughTheDialog.${case} PROPERTIES LABELS e2e TIMEOUT 90 SKIP_RETURN_CODE 77)
endforeach()
