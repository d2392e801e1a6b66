#ifndef TOLMARA_SHAREDLIBRARY_H
#define TOLMARA_SHAREDLIBRARY_H

#include <QString>
#include <QStringList>

#include <functional>

/**
 * Opens a library whose functions are loaded on first use (NetcdfLibrary,
 * CryptoLibrary) by its shared-object name, the one the build linked against, and keeps
 * it loaded for as long as the program runs.
 */
class SharedLibrary
{
public:
    /** The functions of an opened library, taken by name. */
    class Symbols
    {
    public:
        explicit Symbols(void* handle) : m_handle(handle) {}

        /** Sets @p function to the library's function @p name, or notes it as absent. */
        template <typename Function> void take(Function& function, const char* name)
        {
            function = reinterpret_cast<Function>(find(name));
            if (!function)
                m_absent << QString::fromLatin1(name);
        }
        const QStringList& absent() const { return m_absent; }

    private:
        void* find(const char* name) const;

        void* m_handle;
        QStringList m_absent;
    };

    /**
     * Opens @p soname and has @p resolve take its functions. Empty where that worked;
     * otherwise why not, naming the library as @p label ("libcrypto cannot be loaded:
     * ...", "libcrypto libcrypto.so.3 lacks EVP_sha256").
     */
    static QString open(const char* soname, const QString& label,
                        const std::function<void(Symbols&)>& resolve);
};

#endif
