#include "cryptolibrary.h"

#include <QStringList>

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace {

struct Loaded
{
    const CryptoLibrary* library = nullptr;
    QString error;
};

} // namespace

bool CryptoLibrary::resolve(void* handle, QString* missing)
{
    QStringList absent;
    const auto take = [handle, &absent](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        if (!function)
            absent << QString::fromLatin1(name);
    };
    take(EVP_MD_CTX_new, "EVP_MD_CTX_new");
    take(EVP_MD_CTX_free, "EVP_MD_CTX_free");
    take(EVP_sha256, "EVP_sha256");
    take(EVP_DigestInit_ex, "EVP_DigestInit_ex");
    take(EVP_DigestUpdate, "EVP_DigestUpdate");
    take(EVP_DigestFinal_ex, "EVP_DigestFinal_ex");
    *missing = absent.join(QStringLiteral(", "));
    return absent.isEmpty();
}

const CryptoLibrary* CryptoLibrary::load(QString* error)
{
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        // The library the build linked against, by its shared-object name; kept loaded
        // for as long as the program runs.
        void* handle = ::dlopen(TOLMARA_CRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            loaded.error = QStringLiteral("libcrypto cannot be loaded: %1")
                               .arg(QString::fromLocal8Bit(why ? why : TOLMARA_CRYPTO_SONAME));
            return;
        }
        static CryptoLibrary library;
        QString missing;
        if (!library.resolve(handle, &missing)) {
            loaded.error = QStringLiteral("libcrypto %1 lacks %2")
                               .arg(QStringLiteral(TOLMARA_CRYPTO_SONAME), missing);
            return;
        }
        loaded.library = &library;
    });
    if (!loaded.library && error)
        *error = loaded.error;
    return loaded.library;
}
