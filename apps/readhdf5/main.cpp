// tolmara-read-hdf5: reads one netCDF-4 (HDF5) file as a grid for the tolmara libraries,
// in a process of its own, so that a damaged file that crashes or hangs the HDF5 library
// takes only this process down. Started by Hdf5ChildReader, never by hand.

#include "hdf5childreader.h"

// A crash inside the HDF5 library is what this program exists to contain: under
// AddressSanitizer the library is to fail as it does in a plain build, ending the
// process by its signal, so that the caller can name the signal. So its memcpy and
// memmove run unchecked (the library itself is not instrumented anyway), signals keep
// their default action, and any error the sanitizer still finds ends the process with
// SIGABRT instead of an exit status.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0:"
           "replace_intrin=0:abort_on_error=1";
}

int main(int argc, char* argv[])
{
    return Hdf5ChildReader::serve(argc, argv);
}
