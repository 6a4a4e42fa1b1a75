# Warnings for the project's own targets; CI turns them into errors.
add_library(halvoren_warnings INTERFACE)
target_compile_options(halvoren_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wformat=2
    -Wimplicit-fallthrough)
if(HALVOREN_WERROR)
    target_compile_options(halvoren_warnings INTERFACE -Werror)
endif()

if(HALVOREN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()
