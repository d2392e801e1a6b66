#include "uppervectorstate.h"

void UpperVectorState::clear()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool hasAvx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    if (hasAvx)
        __asm__ volatile("vzeroupper");
#endif
}
