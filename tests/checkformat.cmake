# Fails when a C++ source of the project differs from what clang-format makes of it.
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
    "${SOURCE_DIR}/host/*.cpp" "${SOURCE_DIR}/host/*.h"
    "${SOURCE_DIR}/plugin/*.cpp" "${SOURCE_DIR}/plugin/*.h"
    "${SOURCE_DIR}/filter/*.cpp" "${SOURCE_DIR}/filter/*.h"
    "${SOURCE_DIR}/form/*.cpp" "${SOURCE_DIR}/form/*.h"
    "${SOURCE_DIR}/apps/*.cpp" "${SOURCE_DIR}/apps/*.h"
    "${SOURCE_DIR}/tests/*.cpp" "${SOURCE_DIR}/tests/*.h"
    "${SOURCE_DIR}/bench/*.cpp" "${SOURCE_DIR}/bench/*.h"
    "${SOURCE_DIR}/fuzz/*.cpp" "${SOURCE_DIR}/fuzz/*.h")
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${sources}
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "not formatted as .clang-format says (run clang-format -i):\n${out}")
endif()
