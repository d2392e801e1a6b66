# Fails when a binary needs a library its layer must do without: reads the NEEDED
# entries of BINARY's dynamic section and refuses every one that matches FORBIDDEN
# (a regular expression). What it refuses is also said on one line beginning
# "refused:" (CMake wraps the error's lines). With NM and FORBIDDEN_SYMBOLS also refuses a binary that
# holds code of a static library it must not link: a defined symbol (demangled) that
# matches FORBIDDEN_SYMBOLS.
if(READELF)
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
            message(STATUS "refused: ${BINARY} needs ${name}")
            message(FATAL_ERROR "${BINARY} needs ${name}; its layer must do without it")
        endif()
    endforeach()
    message(STATUS "${BINARY}: ${needed}")
endif()

if(FORBIDDEN_SYMBOLS)
    execute_process(COMMAND "${NM}" -C --defined-only "${BINARY}"
        OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR symbols STREQUAL "")
        message(FATAL_ERROR "${BINARY} has no symbol table to check (${errors})")
    endif()
    string(REGEX MATCH "[^\n]*(${FORBIDDEN_SYMBOLS})[^\n]*" found "${symbols}")
    if(found)
        message(STATUS "refused: ${BINARY} holds ${found}")
        message(FATAL_ERROR "${BINARY} holds ${found}; its layer must not link that code")
    endif()
endif()

# With LINKED (the targets the binary links, directly or through static libraries,
# comma-separated) and FORBIDDEN_TARGETS, refuses a link to a target it must not link,
# which a static library's code would otherwise hide.
if(FORBIDDEN_TARGETS)
    string(REPLACE "," ";" linked "${LINKED}")
    foreach(name IN LISTS linked)
        if(name MATCHES "${FORBIDDEN_TARGETS}")
            message(STATUS "refused: ${BINARY} links the target ${name}")
            message(FATAL_ERROR "${BINARY} links the target ${name}; its layer must do without it")
        endif()
    endforeach()
    message(STATUS "${BINARY} links the targets ${LINKED}")
endif()
