#ifndef TOLMARA_MAPPINGFAULTS_H
#define TOLMARA_MAPPINGFAULTS_H

#include "tolmaraio_export.h"

#include <cstddef>

/**
 * Keeps a file that another program cuts short while it is read through a mapping from
 * ending the process. Touching a page of the mapping past the file's new end raises
 * SIGBUS; for the mappings watched here the handler puts a page of zero bytes in its
 * place instead, and notes it, so that the reader meets NUL bytes there and can say
 * what happened. A SIGBUS anywhere else goes on to the handler that was there before
 * (the default one ends the process, as it would have).
 */
class TOLMARAIO_EXPORT MappingFaults
{
public:
    /** Up to this many mappings at once (one per file being read); more go unwatched. */
    static constexpr int capacity = 64;

    /**
     * Watches the mapping [@p begin, @p begin + @p size). False when every place is
     * taken (the mapping is then read as before, unguarded).
     */
    static bool watch(const void* begin, std::size_t size);
    /** Ends the watch on the mapping at @p begin, before it is unmapped. */
    static void unwatch(const void* begin);
    /** True once a page of the mapping at @p begin was found past the file's end. */
    static bool cutShort(const void* begin);
};

#endif
