#include "elfmachine.h"

#include <dlfcn.h>
#include <elf.h>

namespace {

struct Identity
{
    int wordSize = 0;  // ELFCLASS32 or ELFCLASS64
    int byteOrder = 0; // ELFDATA2LSB or ELFDATA2MSB
    int machine = -1;
};

// e_machine sits at the same offset in 32- and 64-bit headers.
constexpr int machineOffset = 18;

Identity identityOf(const unsigned char* head)
{
    Identity identity;
    identity.wordSize = head[EI_CLASS];
    identity.byteOrder = head[EI_DATA];
    const int low = head[machineOffset];
    const int high = head[machineOffset + 1];
    identity.machine = identity.byteOrder == ELFDATA2MSB ? (low << 8) | high : (high << 8) | low;
    return identity;
}

// This library's own ELF header, as the dynamic loader mapped it.
Identity ownIdentity()
{
    Dl_info info;
    if (::dladdr(reinterpret_cast<const void*>(&ElfMachine::mismatch), &info) == 0 ||
        !info.dli_fbase)
        return Identity();
    return identityOf(static_cast<const unsigned char*>(info.dli_fbase));
}

QString describe(const Identity& identity)
{
    return QStringLiteral("%1 (%2, %3)")
        .arg(ElfMachine::name(identity.machine),
             identity.wordSize == ELFCLASS64   ? QStringLiteral("64-bit")
             : identity.wordSize == ELFCLASS32 ? QStringLiteral("32-bit")
                                               : QStringLiteral("unknown word size"),
             identity.byteOrder == ELFDATA2LSB   ? QStringLiteral("little-endian")
             : identity.byteOrder == ELFDATA2MSB ? QStringLiteral("big-endian")
                                                 : QStringLiteral("unknown byte order"));
}

} // namespace

QString ElfMachine::name(int machine)
{
    switch (machine) {
    case EM_386:
        return QStringLiteral("x86");
    case EM_X86_64:
        return QStringLiteral("x86-64");
    case EM_ARM:
        return QStringLiteral("ARM");
    case EM_AARCH64:
        return QStringLiteral("AArch64");
    case EM_RISCV:
        return QStringLiteral("RISC-V");
    case EM_PPC:
        return QStringLiteral("PowerPC");
    case EM_PPC64:
        return QStringLiteral("PowerPC64");
    case EM_S390:
        return QStringLiteral("S/390");
    case EM_MIPS:
        return QStringLiteral("MIPS");
    default:
        break;
    }
    return QStringLiteral("machine %1").arg(machine);
}

QString ElfMachine::mismatch(const QByteArray& head)
{
    if (head.size() < machineOffset + 2)
        return QStringLiteral("the ELF header is cut short");
    static const Identity own = ownIdentity();
    if (own.machine < 0)
        return QString(); // cannot tell; the loader will say what it finds
    const Identity file = identityOf(reinterpret_cast<const unsigned char*>(head.constData()));
    if (file.wordSize == own.wordSize && file.byteOrder == own.byteOrder &&
        file.machine == own.machine)
        return QString();
    return QStringLiteral("built for %1; this process runs %2").arg(describe(file), describe(own));
}
