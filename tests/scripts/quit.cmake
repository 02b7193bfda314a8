# Quit at any moment: fifty starts of the real program against the fake QV2, six at a time, each
# asked to quit with SIGINT at a random moment of start-up and discovery, the exchange, the open
# firmware file dialog or a firmware transfer; every one must exit with 0 within a second. The seed of the series is in the output.
add_test(NAME quit.FiftyStartsQuitAtRandomMomentsWithZeroWithinASecond
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/quit-test.sh $<TARGET_FILE:QuorvantelleConfigure> $<TARGET_FILE:fake_qv2>
                 ${CMAKE_CURRENT_BINARY_DIR}/quit 50 6)
set_tests_properties(quit.FiftyStartsQuitAtRandomMomentsWithZeroWithinASecond PROPERTIES LABELS quit TIMEOUT 240 SKIP_RETURN_CODE 77)
