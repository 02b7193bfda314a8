# Every target of ours (not the JUCE library) compiles with JUCE's recommended warnings; with
# QV_WERROR (scripts/test.sh turns it on) any warning fails the build.

add_library(qv_warnings INTERFACE)
target_link_libraries(qv_warnings INTERFACE juce::juce_recommended_warning_flags)
if(QV_WERROR)
    target_compile_options(qv_warnings INTERFACE -Werror)
endif()

# qv_use_warnings(target...): the warnings above for the targets named.
function(qv_use_warnings)
    foreach(target ${ARGN})
        target_link_libraries(${target} PRIVATE qv_warnings)
    endforeach()
endfunction()
