# Warnings for the project's own targets; CI turns them into errors.
add_library(halvoren_warnings INTERFACE)
target_compile_options(halvoren_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wformat=2
    -Wimplicit-fallthrough)
if(HALVOREN_WERROR)
    target_compile_options(halvoren_warnings INTERFACE -Werror)
endif()

# float-cast-overflow is not part of "undefined" in g++: a hand-edited number too large for its
# integer is exactly the outside input this build is for. The library's own checks (bounds of
# standard containers) come on too.
if(HALVOREN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                        -fno-sanitize-recover=all -D_GLIBCXX_ASSERTIONS)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# The fuzz build instruments the whole library for coverage and with both sanitizers; only the
# fuzz targets themselves link libFuzzer's driver (fuzz/CMakeLists.txt).
if(HALVOREN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "HALVOREN_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ "
                            "-DCMAKE_C_COMPILER=clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow
                        -fno-omit-frame-pointer -fno-sanitize-recover=all -D_GLIBCXX_ASSERTIONS)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
