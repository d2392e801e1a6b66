# Builds the Debian package of the build in BUILD_DIR, checks its declared
# dependencies, unpacks it into a scratch root (dpkg -x) and runs the installed runner
# on the example; with PYTHON set, also the installed Python module (CHECK_SCRIPT).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${CPACK} --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${WORK}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB deb "${WORK}/*.deb")
if(NOT rc EQUAL 0 OR NOT deb)
    message(FATAL_ERROR "cpack -G DEB failed (${rc}): ${out} ${err}")
endif()

execute_process(COMMAND ${DPKG_DEB} -f "${deb}" Depends OUTPUT_VARIABLE depends RESULT_VARIABLE rc)
set(needed libqt6core6 libmuparser libc6 libnetcdf)
if(PYTHON)
    list(APPEND needed python3-numpy "python3 \\(>=")
endif()
foreach(package ${needed})
    if(NOT depends MATCHES "${package}")
        message(FATAL_ERROR "the package does not depend on ${package}: ${depends}")
    endif()
endforeach()

set(root "${WORK}/root")
execute_process(COMMAND ${DPKG} -x "${deb}" "${root}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg -x ${deb} failed")
endif()
foreach(path usr/bin/tolmara-apply usr/bin/tolmara-view usr/lib/tolmara/tolmara-read-hdf5
             usr/lib/tolmara/plugins/librangevariable.so
             usr/lib/tolmara/plugins/libbaseline.so
             usr/lib/tolmara/plugins/forms/librangevariable.so
             usr/lib/tolmara/plugins/forms/libbaseline.so
             usr/lib/libtolmara-core.so.0 usr/lib/libtolmara-io.so.0)
    if(NOT EXISTS "${root}/${path}")
        message(FATAL_ERROR "not in the package: ${path}")
    endif()
endforeach()
if(NOT EXISTS "${root}/usr/lib/tolmara/plugins/libmeasure.so")
    message(FATAL_ERROR "not in the package: usr/lib/tolmara/plugins/libmeasure.so")
endif()

# The installed runner finds its libraries and plug-in inside the root by itself.
set(arguments --filters "${EXAMPLES_DIR}/spectra-chain.xml" --format csv "${EXAMPLES_DIR}/spectra.txt")
execute_process(COMMAND "${root}/usr/bin/tolmara-apply" ${arguments}
                RESULT_VARIABLE rc OUTPUT_VARIABLE installed ERROR_VARIABLE err)
execute_process(COMMAND "${BUILD_DIR}/bin/tolmara-apply" ${arguments} OUTPUT_VARIABLE built)
if(NOT rc EQUAL 0 OR NOT installed STREQUAL built OR NOT installed MATCHES "band_absorbance")
    message(FATAL_ERROR "the packaged tolmara-apply failed (${rc}) or differs: ${err}\n${installed}")
endif()

# netCDF-4 files through the packaged helper: a good one reads, a damaged one is an error.
execute_process(COMMAND "${root}/usr/bin/tolmara-apply" --range 1 --value "x + 10 * y"
                        --type single "${NETCDF4_GOOD}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\n5[.]5\n")
    message(FATAL_ERROR "the packaged tolmara-apply did not read a netCDF-4 file (${rc}): ${out} ${err}")
endif()
execute_process(COMMAND "${root}/usr/bin/tolmara-apply" --range 1 "${NETCDF4_CRASH}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 65 OR NOT err MATCHES "library crashed reading it [(]signal 11")
    message(FATAL_ERROR "the packaged tolmara-apply on a damaged netCDF-4 file (${rc}): ${err}")
endif()

if(PYTHON)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env
                            "PYTHONPATH=${root}/usr/lib/python3/dist-packages"
                            ${PYTHON} ${CHECK_SCRIPT} "${root}" "${EXAMPLES_DIR}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the packaged Python module failed (${rc}): ${out} ${err}")
    endif()
endif()
file(REMOVE_RECURSE "${WORK}")
