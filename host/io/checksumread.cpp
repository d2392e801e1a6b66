#include "checksumread.h"

#include "cryptolibrary.h"
#include "filename.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QQueue>

#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// SHA-256 over pieces handed over from another thread, at most a bounded amount held.
class HashThread
{
public:
    explicit HashThread(const CryptoLibrary* crypto)
        : m_crypto(crypto), m_context(crypto ? crypto->EVP_MD_CTX_new() : nullptr)
    {
        m_ok = m_context &&
               m_crypto->EVP_DigestInit_ex(m_context, m_crypto->EVP_sha256(), nullptr) == 1;
        m_thread = std::thread([this] { work(); });
    }
    HashThread(const HashThread&) = delete;
    HashThread& operator=(const HashThread&) = delete;
    ~HashThread()
    {
        finish();
        if (m_context)
            m_crypto->EVP_MD_CTX_free(m_context);
    }

    void add(QByteArray piece)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_held < maxHeld; });
        m_held += piece.size();
        m_pieces.enqueue(std::move(piece));
        m_ready.notify_one();
    }

    // The digest as hex digits; empty when libcrypto failed.
    QByteArray finish()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done = true;
            }
            m_ready.notify_one();
            m_thread.join();
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            if (m_ok && m_crypto->EVP_DigestFinal_ex(m_context, digest, &length) == 1)
                m_digest = QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
        }
        return m_digest;
    }

private:
    static constexpr qsizetype maxHeld = qsizetype(64) << 20;

    void work()
    {
        for (;;) {
            QByteArray piece;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return m_done || !m_pieces.isEmpty(); });
                if (m_pieces.isEmpty())
                    return;
                piece = m_pieces.dequeue();
                m_held -= piece.size();
            }
            m_room.notify_one();
            if (m_ok &&
                m_crypto->EVP_DigestUpdate(m_context, piece.constData(), size_t(piece.size())) != 1)
                m_ok = false;
        }
    }

    const CryptoLibrary* m_crypto;
    EVP_MD_CTX* m_context;
    bool m_ok = false;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    QQueue<QByteArray> m_pieces;
    qsizetype m_held = 0;
    bool m_done = false;
    QByteArray m_digest;
    std::thread m_thread;
};

// A device that reads from a file and hands every byte read to the hash thread.
class HashingDevice : public QIODevice
{
public:
    HashingDevice(QFile* file, HashThread* hash) : m_file(file), m_hash(hash) {}
    bool isSequential() const override { return true; }
    qint64 bytesHashed() const { return m_bytes; }
    QString fileError() const { return m_file->errorString(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 read = m_file->read(data, maxSize);
        if (read > 0) {
            m_hash->add(QByteArray(data, qsizetype(read)));
            m_bytes += read;
        }
        if (read < 0)
            setErrorString(m_file->errorString());
        return read;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile* m_file;
    HashThread* m_hash;
    qint64 m_bytes = 0;
};

} // namespace

ChecksumRead::Outcome ChecksumRead::read(const QString& fileName, const GridFile::Options& options)
{
    Outcome outcome;
    QFile file;
    struct stat status;
    if (!FileName::openForReading(file, fileName, QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        (::fstat(file.handle(), &status) == 0 && S_ISDIR(status.st_mode))) {
        // The plain reader says why in its words; it cannot read the file either.
        outcome.result = GridFile::read(fileName, options);
        outcome.error = outcome.result.message;
        return outcome;
    }
    // libcrypto is loaded here, the first time a file is hashed.
    QString unloaded;
    const CryptoLibrary* crypto = CryptoLibrary::load(&unloaded);
    HashThread hash(crypto);
    HashingDevice device(&file, &hash);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    outcome.result = GridFile::readDevice(&device, FileName::shown(fileName), options,
                                          file.isSequential() ? -1 : file.size());
    // What the reader left (past a NetCDF file's data, or after an error) is hashed too.
    QByteArray rest(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = device.read(rest.data(), rest.size());
        if (read == 0)
            break;
        if (read < 0) {
            outcome.error = QStringLiteral("%1: cannot read to its end for the checksum: %2")
                                .arg(FileName::shown(fileName), device.fileError());
            hash.finish();
            return outcome;
        }
    }
    outcome.bytes = device.bytesHashed();
    outcome.sha256 = hash.finish();
    if (outcome.sha256.isEmpty())
        outcome.error = QStringLiteral("%1: the SHA-256 could not be computed (%2)")
                            .arg(FileName::shown(fileName),
                                 crypto ? QStringLiteral("libcrypto failed") : unloaded);
    return outcome;
}

QByteArray ChecksumRead::sha256(const QByteArray& data)
{
    // A text held whole (a chain's document) is hashed here, on no thread of its own and
    // without setting up libcrypto, which only a file's checksum beside its reading needs.
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
