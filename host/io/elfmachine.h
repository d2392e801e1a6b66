#ifndef TOLMARA_ELFMACHINE_H
#define TOLMARA_ELFMACHINE_H

#include "tolmaraio_export.h"

#include <QByteArray>
#include <QString>

/** The processor an ELF file is built for, against the one this process runs on. */
class TOLMARAIO_EXPORT ElfMachine
{
public:
    /**
     * Empty when the ELF file that starts with @p head (its first 20 bytes at least) is
     * for this process's processor, word size and byte order; else what it is built for
     * and what this process needs ("built for AArch64 (64-bit, little-endian); this
     * process runs x86-64 (64-bit, little-endian)").
     */
    static QString mismatch(const QByteArray& head);
    /** A processor's name for an ELF e_machine number ("x86-64"), or "machine N". */
    static QString name(int machine);
};

#endif
