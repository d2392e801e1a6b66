#ifndef TOLMARA_CRYPTOLIBRARY_H
#define TOLMARA_CRYPTOLIBRARY_H

#include "sharedlibrary.h"

#include <QString>

#include <openssl/evp.h>

/**
 * The functions of OpenSSL's libcrypto that a file's SHA-256 beside its reading uses
 * (ChecksumRead), loaded the first time a file is hashed: linked, the library would be
 * mapped and relocated at the start of every program that links the I/O library, which
 * only --checksums needs.
 */
class CryptoLibrary
{
public:
    /**
     * The functions, loaded on first use; null where the library cannot be loaded or
     * lacks one of them, with @p error (if given) saying why.
     */
    static const CryptoLibrary* load(QString* error = nullptr);

    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
    decltype(&::EVP_sha256) EVP_sha256 = nullptr;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;

private:
    CryptoLibrary() = default;
    void resolve(SharedLibrary::Symbols& symbols);
};

#endif
