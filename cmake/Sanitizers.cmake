# QV_ASAN, QV_TSAN and QV_FUZZ instrument everything the build compiles, JUCE included.

if(QV_ASAN AND QV_TSAN)
    message(FATAL_ERROR "QV_ASAN and QV_TSAN cannot be combined")
endif()
if(QV_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QV_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()
    if(QV_ASAN OR QV_TSAN)
        message(FATAL_ERROR "QV_FUZZ brings its own sanitizers; leave QV_ASAN and QV_TSAN off")
    endif()
    # Everything the fuzz targets link is instrumented for coverage and checked; the targets
    # themselves add -fsanitize=fuzzer (fuzz/CMakeLists.txt), which brings libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(QV_ASAN)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(QV_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
