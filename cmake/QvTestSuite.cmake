# qv_add_test_suite(NAME DIR [NETNS]): one test binary from tests/DIR/*.cpp; every test case becomes
# its own CTest entry so that ctest -j runs them in parallel. Suites that touch the network (and the
# pages, whose main page starts the network link) run inside a private network namespace through the
# runner (QV_NETNS_RUNNER).
function(qv_add_test_suite name dir)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE qv_test_support)
    qv_use_warnings(${name})
    set(properties LABELS ${dir} TIMEOUT 120)
    if(ARGN STREQUAL "NETNS")
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${QV_NETNS_RUNNER})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
