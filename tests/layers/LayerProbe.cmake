# Compiles one include in a layer with exactly the flags of that layer's own sources (from the
# build's compile_commands.json) and checks the outcome: a header of a higher layer, or a Qt module
# the layer does not link, must not be found; a header of a lower layer must compile.
#   cmake -DCOMMANDS=<compile_commands.json> -DSOURCE_DIR=<src> -DLAYER=<name> -DINCLUDE=<header>
#         -DEXPECT=found|missing -DPROBE=<file to write> -P LayerProbe.cmake
file(READ ${COMMANDS} _json)
string(JSON _count LENGTH "${_json}")
math(EXPR _last "${_count} - 1")
set(_command "")
foreach(_i RANGE ${_last})
    string(JSON _file GET "${_json}" ${_i} file)
    if(_file MATCHES "^${SOURCE_DIR}/${LAYER}/[^/]+\\.cpp$")
        string(JSON _command GET "${_json}" ${_i} command)
        string(JSON _directory GET "${_json}" ${_i} directory)
        break()
    endif()
endforeach()
if(_command STREQUAL "")
    message(FATAL_ERROR "no source of layer ${LAYER} in ${COMMANDS}")
endif()

file(WRITE ${PROBE} "#include ${INCLUDE}\n")
separate_arguments(_arguments UNIX_COMMAND "${_command}")
set(_probe_arguments "")
set(_skip FALSE)
foreach(_argument IN LISTS _arguments)
    if(_skip)
        set(_skip FALSE)
    elseif(_argument STREQUAL "-o" OR _argument STREQUAL "-c")
        set(_skip TRUE) # the object and the source of the real file
    else()
        list(APPEND _probe_arguments "${_argument}")
    endif()
endforeach()
execute_process(COMMAND ${_probe_arguments} -fsyntax-only ${PROBE}
                WORKING_DIRECTORY ${_directory} RESULT_VARIABLE _result ERROR_VARIABLE _errors)

string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" _header "${INCLUDE}")
if(EXPECT STREQUAL "found")
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "layer ${LAYER} cannot include ${INCLUDE}:\n${_errors}")
    endif()
elseif(_result EQUAL 0)
    message(FATAL_ERROR "layer ${LAYER} can include ${INCLUDE}, which lies above it")
elseif(NOT _errors MATCHES "${_header}: No such file or directory|'${_header}' file not found")
    message(FATAL_ERROR "the probe of ${LAYER} failed for another reason:\n${_errors}")
endif()
