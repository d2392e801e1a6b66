# Installs the build into a scratch prefix and runs the installed runner, which must
# find the installed plug-in by itself.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install into ${PREFIX} failed")
endif()
foreach(path bin/tolmara-apply ${LIBDIR}/tolmara/tolmara-read-hdf5
             ${LIBDIR}/tolmara/plugins/librangevariable.so
             ${LIBDIR}/tolmara/plugins/libtransform.so
             ${LIBDIR}/tolmara/plugins/libbaseline.so
             ${LIBDIR}/tolmara/plugins/forms/librangevariable.so
             ${LIBDIR}/tolmara/plugins/forms/libtransform.so
             ${LIBDIR}/tolmara/plugins/forms/libmeasure.so
             ${LIBDIR}/tolmara/plugins/forms/libbaseline.so include/tolmara/datafilter.h
             include/tolmara/gridtransform.h include/tolmara/chainrun.h)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
# The form modules find the installed host libraries by themselves.
find_program(LDD ldd)
if(LDD)
    file(GLOB forms "${PREFIX}/${LIBDIR}/tolmara/plugins/forms/*.so")
    foreach(form IN LISTS forms)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${LDD} "${form}"
                        OUTPUT_VARIABLE out RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0 OR out MATCHES "not found"
           OR NOT out MATCHES "libtolmara-widgets[^ ]* => ${PREFIX}/")
            message(FATAL_ERROR "the installed form module ${form} does not find its libraries: ${out}")
        endif()
    endforeach()
endif()
foreach(part core io widgets)
    file(GLOB hostlib "${PREFIX}/${LIBDIR}/libtolmara-${part}.so*")
    if(NOT hostlib)
        message(FATAL_ERROR "host library tolmara-${part} not installed in ${LIBDIR}")
    endif()
endforeach()
if(PYTHON)
    # The Python package, importable from the prefix's Python folder, finds the
    # installed plug-in by itself.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${PREFIX}/${PYTHON_DIR}"
                            ${PYTHON} -c "import tolmara; print(tolmara.__file__, tolmara.Chain().kinds)"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "^${PREFIX}/${PYTHON_DIR}/tolmara/.*rangevariable")
        message(FATAL_ERROR "the installed Python module failed (${rc}): ${out} ${err}")
    endif()
endif()
file(WRITE "${PREFIX}/grid.txt" "xy 1 2\n10 1 2\n20 3 4\n")
execute_process(COMMAND "${PREFIX}/bin/tolmara-apply" --transform "z * 10" --name installed
                        --range "x > 1" --type row "${PREFIX}/grid.txt"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# Both plug-ins: the variable is averaged on the transformed grid.
if(NOT rc EQUAL 0 OR NOT out MATCHES "installed" OR NOT out MATCHES "10\t20\n20\t40")
    message(FATAL_ERROR "installed tolmara-apply did not find its plug-ins (${rc}): ${out} ${err}")
endif()
# netCDF-4 files are read by the helper beside the host library, which the installed
# runner finds by itself: a good file reads, a damaged one is an error naming the crash.
execute_process(COMMAND "${PREFIX}/bin/tolmara-apply" --range 1 --value "x + 10 * y"
                        --type single "${NETCDF4_GOOD}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\n5[.]5\n")
    message(FATAL_ERROR "installed tolmara-apply did not read a netCDF-4 file (${rc}): ${out} ${err}")
endif()
execute_process(COMMAND "${PREFIX}/bin/tolmara-apply" --range 1 "${NETCDF4_CRASH}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 65 OR NOT err MATCHES "library crashed reading it [(]signal 11")
    message(FATAL_ERROR "installed tolmara-apply on a damaged netCDF-4 file (${rc}): ${err}")
endif()
# The measure plug-in, installed beside them, runs from the installed runner.
if(NOT EXISTS "${PREFIX}/${LIBDIR}/tolmara/plugins/libmeasure.so")
    message(FATAL_ERROR "not installed: ${LIBDIR}/tolmara/plugins/libmeasure.so")
endif()
execute_process(COMMAND "${PREFIX}/bin/tolmara-apply" --name middle --measure median --range 1
                        --type single "${PREFIX}/grid.txt"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "# middle: single\n2.5\n")
    message(FATAL_ERROR "installed tolmara-apply did not measure (${rc}): ${out} ${err}")
endif()
# The baseline plug-in: the rubber band under two points per row is the row itself.
execute_process(COMMAND "${PREFIX}/bin/tolmara-apply" --baseline rubberband --output baseline
                        --name left --range 1 --value z --type single "${PREFIX}/grid.txt"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "# left: single\n2.5\n")
    message(FATAL_ERROR "installed tolmara-apply did not run the baseline plug-in (${rc}): ${out} ${err}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
