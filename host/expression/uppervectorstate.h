#ifndef TOLMARA_UPPERVECTORSTATE_H
#define TOLMARA_UPPERVECTORSTATE_H

#include "tolmaraexpression_export.h"

/**
 * Our loops are compiled for every x86-64 processor, so they use the SSE registers in
 * their legacy encoding. Code that ran before them in the process (library string and
 * memory routines with AVX or AVX-512 paths) may leave the upper halves of the vector
 * registers in use; until something clears them, every legacy SSE instruction waits on
 * those halves, and the same loop runs about three times slower. Measured in the
 * runner: a point range over 2000 x 2000 points took 23 ms instead of 6 ms after two
 * filters had been written to XML before it.
 */
class TOLMARAEXPRESSION_EXPORT UpperVectorState
{
public:
    /**
     * Clears the upper halves of the vector registers (VZEROUPPER) where the processor
     * has them; does nothing elsewhere. The lower halves, and so every double held in
     * an SSE register, stay as they are: results do not change, only speed.
     */
    static void clear();
};

#endif
