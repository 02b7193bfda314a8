# The real program under Xvfb against the fake QV2 in a private network namespace: it finds the
# device, reads its configuration and quits cleanly on SIGINT; then the same twenty times while the
# device floods it with status datagrams.
set(QV_SMOKE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/smoke-test.sh)

add_test(NAME smoke.ReadsTheDeviceAndQuits
         COMMAND ${QV_SMOKE_SCRIPT} $<TARGET_FILE:QuorvantelleConfigure> $<TARGET_FILE:fake_qv2>
                 ${CMAKE_CURRENT_BINARY_DIR}/smoke/read)

foreach(run RANGE 1 20)
    add_test(NAME smoke.QuitsWhileStatusStreams.${run}
             COMMAND ${QV_SMOKE_SCRIPT} $<TARGET_FILE:QuorvantelleConfigure> $<TARGET_FILE:fake_qv2>
                     ${CMAKE_CURRENT_BINARY_DIR}/smoke/stream${run} --stream-status)
endforeach()

get_property(QV_SMOKE_TESTS DIRECTORY PROPERTY TESTS)
list(FILTER QV_SMOKE_TESTS INCLUDE REGEX "^smoke\\.")
set_tests_properties(${QV_SMOKE_TESTS} PROPERTIES LABELS smoke TIMEOUT 60 SKIP_RETURN_CODE 77)
