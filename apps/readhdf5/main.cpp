// tolmara-read-hdf5: reads one netCDF-4 (HDF5) file as a grid for the tolmara libraries,
// in a process of its own, so that a damaged file that crashes or hangs the HDF5 library
// takes only this process down. Started by Hdf5ChildReader, never by hand.

#include "hdf5childreader.h"

// A crash inside the HDF5 library is what this program exists to contain: under
// AddressSanitizer it is to end the process by its signal, as it does in a plain build,
// so that the caller can name the signal.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0";
}

int main(int argc, char* argv[])
{
    return Hdf5ChildReader::serve(argc, argv);
}
