# Where no private network namespace can be made the network tests skip; under CI they must fail.
add_test(NAME netns.MissingNamespaceSkipsOutsideCiAndFailsUnderCi
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/netns-gate-test.sh $<TARGET_FILE:net_tests>
                 ${CMAKE_CURRENT_BINARY_DIR}/netns-gate)
set_tests_properties(netns.MissingNamespaceSkipsOutsideCiAndFailsUnderCi PROPERTIES LABELS netns TIMEOUT 60 SKIP_RETURN_CODE 77)
