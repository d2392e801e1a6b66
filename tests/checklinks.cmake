# Fails when a binary needs a library its layer must do without.
#
# With READELF: reads the NEEDED entries of BINARY's dynamic section and refuses every
# one that matches FORBIDDEN (a regular expression).
#
# With LINKED: the targets TARGET's link line reaches ("|"-separated); refuses every one
# of FORBIDDEN_TARGETS ("|"-separated). With NM as well: refuses every symbol BINARY
# defines that matches FORBIDDEN_SYMBOLS (a regular expression on demangled names).
if(DEFINED LINKED)
    string(REPLACE "|" ";" linked "${LINKED}")
    string(REPLACE "|" ";" forbidden "${FORBIDDEN_TARGETS}")
    if(NOT linked)
        message(FATAL_ERROR "${TARGET}: no link line given")
    endif()
    foreach(name IN LISTS linked)
        list(FIND forbidden "${name}" at)
        if(at GREATER -1)
            message(FATAL_ERROR "${TARGET} links ${name}, a plug-in's library: the host must "
                                "learn a kind from what the kind says of itself")
        endif()
    endforeach()
    if(DEFINED NM)
        execute_process(COMMAND "${NM}" -C --defined-only "${BINARY}"
                        OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0 OR symbols STREQUAL "")
            message(FATAL_ERROR "nm found no symbols in ${BINARY}")
        endif()
        string(REGEX MATCH "[^\n]*(${FORBIDDEN_SYMBOLS})[^\n]*" found "${symbols}")
        if(found)
            message(FATAL_ERROR "${BINARY} defines a plug-in's symbol: ${found}")
        endif()
    endif()
    message(STATUS "${TARGET} links: ${linked}")
    return()
endif()

execute_process(COMMAND "${READELF}" -d "${BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${BINARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]+\\]" entries "${dynamic}")
set(needed "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${entry}")
    list(APPEND needed "${name}")
endforeach()
if(NOT needed)
    message(FATAL_ERROR "${BINARY} needs no library at all: not a dynamic binary?")
endif()
foreach(name IN LISTS needed)
    if(name MATCHES "${FORBIDDEN}")
        message(FATAL_ERROR "${BINARY} needs ${name}; its layer must do without it")
    endif()
endforeach()
message(STATUS "${BINARY}: ${needed}")
