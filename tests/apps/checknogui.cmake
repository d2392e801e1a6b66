# Runs the runner on the example with a filter of every kind under the dynamic loader's
# trace (LD_DEBUG=files) and fails if it maps Qt's GUI or widget libraries or a form
# module: the plug-ins link Qt Core only, their forms are the viewer's. The plug-ins
# must show in the trace, so that a trace that says nothing cannot pass. With PRELOAD
# that library is preloaded (the check's control: it must be refused).
set(preload "")
if(PRELOAD)
    # A sanitizer build's runtime need not come first for this run.
    set(preload LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=verify_asan_link_order=0)
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=files ${preload}
            ${APPLY} --filters ${EXAMPLES_DIR}/spectra-chain.xml --measure median --range "x < 700"
            --baseline poly:degree=2 ${EXAMPLES_DIR}/spectra.txt
    OUTPUT_VARIABLE out ERROR_VARIABLE trace RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the runner failed (${rc}): ${out}")
endif()
string(REGEX MATCHALL "file=[^ \t\n]+" files "${trace}")
foreach(plugin librangevariable.so libtransform.so libmeasure.so libbaseline.so)
    if(NOT files MATCHES "/plugins/${plugin}")
        message(FATAL_ERROR "the loader's trace does not show the plug-in ${plugin}: ${files}")
    endif()
endforeach()
foreach(file IN LISTS files)
    if(file MATCHES "libQt6(Gui|Widgets)|/forms/")
        message(STATUS "refused: the runner maps ${file}")
        message(FATAL_ERROR "the runner maps ${file}; it must run without GUI libraries")
    endif()
endforeach()
message(STATUS "the runner maps ${files}")
