# Fails when a source file of the tree differs from what clang-format makes of it.
#   cmake -DCLANG_FORMAT=<program> -DROOT=<source tree> -P CheckFormat.cmake
set(_files "")
foreach(_folder src tests bench fuzz resources)
    file(GLOB_RECURSE _found ${ROOT}/${_folder}/*.cpp ${ROOT}/${_folder}/*.h)
    list(APPEND _files ${_found})
endforeach()
list(SORT _files)
execute_process(COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${_files}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE _result ERROR_VARIABLE _errors)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${_errors}\nRun clang-format -i on the files named above.")
endif()
