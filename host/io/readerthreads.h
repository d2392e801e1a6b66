#ifndef TOLMARA_READERTHREADS_H
#define TOLMARA_READERTHREADS_H

#include "tolmaraio_export.h"

#include <cstddef>
#include <functional>

/**
 * The threads that read a text grid in parts, kept for the life of the process.
 *
 * Starting a thread waits for the dynamic loader's lock, which loading a plug-in holds
 * for tens of milliseconds; a grid read while the plug-ins load would otherwise wait for
 * them before its first part starts. A program that reads while it loads reserves its
 * threads first; the threads then also last from one span of text to the next, where
 * starting them anew each time cost a clone and a stack each.
 *
 * One run at a time: a second caller at the same time (two grids read on two threads)
 * starts threads of its own for that run. A child made by fork() has none of its
 * parent's threads and gets threads of its own.
 */
class TOLMARAIO_EXPORT ReaderThreads
{
public:
    /** Makes sure @p count threads can run parts: @p count - 1 waiting beside the caller. */
    static void reserve(int count);

    /**
     * Runs @p task(i) for i from 0 to @p count - 1, i = 0 on the calling thread, and
     * returns when all are done. @p task must not throw. A thread that cannot be started
     * leaves its part to the calling thread.
     */
    static void run(std::size_t count, const std::function<void(std::size_t)>& task);

    /** The threads waiting now (for tests). */
    static int waiting();
};

#endif
