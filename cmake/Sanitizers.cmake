# Instrumented builds. One clang build can serve both the AddressSanitizer+UndefinedBehaviorSanitizer suite
# and the fuzz targets: DRAVIK_FUZZ instruments everything for libFuzzer (without linking it) on top of the
# two sanitizers, the fuzz targets link libFuzzer, and the tests run under the sanitizers as usual.
if(DRAVIK_TSAN AND (DRAVIK_ASAN OR DRAVIK_FUZZ))
    message(FATAL_ERROR "ThreadSanitizer does not combine with AddressSanitizer or the fuzz targets")
endif()
if(DRAVIK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "DRAVIK_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    set(DRAVIK_ASAN ON)
endif()
if(DRAVIK_ASAN)
    # Every undefined behaviour stops the process, so a test fails and the fuzzer keeps the input.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(DRAVIK_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
