#include "sharedlibrary.h"

#include <dlfcn.h>

void* SharedLibrary::Symbols::find(const char* name) const
{
    return ::dlsym(m_handle, name);
}

QString SharedLibrary::open(const char* soname, const QString& label,
                            const std::function<void(Symbols&)>& resolve)
{
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return QStringLiteral("%1 cannot be loaded: %2")
            .arg(label, QString::fromLocal8Bit(why ? why : soname));
    }
    Symbols symbols(handle);
    resolve(symbols);
    if (!symbols.absent().isEmpty())
        return QStringLiteral("%1 %2 lacks %3")
            .arg(label, QString::fromLocal8Bit(soname),
                 symbols.absent().join(QStringLiteral(", ")));
    return QString();
}
