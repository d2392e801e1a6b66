#include "cryptolibrary.h"

void CryptoLibrary::resolve(SharedLibrary::Symbols& symbols)
{
    symbols.take(EVP_MD_CTX_new, "EVP_MD_CTX_new");
    symbols.take(EVP_MD_CTX_free, "EVP_MD_CTX_free");
    symbols.take(EVP_sha256, "EVP_sha256");
    symbols.take(EVP_DigestInit_ex, "EVP_DigestInit_ex");
    symbols.take(EVP_DigestUpdate, "EVP_DigestUpdate");
    symbols.take(EVP_DigestFinal_ex, "EVP_DigestFinal_ex");
}

const CryptoLibrary* CryptoLibrary::load(QString* error)
{
    static CryptoLibrary library;
    static const QString failure =
        SharedLibrary::open(TOLMARA_CRYPTO_SONAME, QStringLiteral("libcrypto"),
                            [](SharedLibrary::Symbols& symbols) { library.resolve(symbols); });
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return &library;
}
