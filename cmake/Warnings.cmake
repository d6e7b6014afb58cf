function(dravik_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wformat=2 -Wformat-security)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC 12 reports std::string copies from constants as overlapping (its bug 105329).
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()
