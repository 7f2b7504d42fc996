/*
 * Computes SHA-256 over bytes in memory, over an open descriptor or over a plain file named by its
 * path. Files take one route: hashFile() opens and checks, hashDescriptor() wraps the descriptor
 * in a HashingReader, and finish() calls next() until it returns false. The reader borrows its
 * descriptor and does not close it, so hashFile() closes what it opened.
 */
#include "records/sha256.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// Big enough that the hash, not the calls, sets the pace.
constexpr size_t kChunk = 1 << 20;
// O_DIRECT wants the buffer on a block boundary.
constexpr size_t kAlignment = 4096;

} // namespace

struct Sha256::Context {
    sha256_ctx ctx;
};

Sha256::Sha256() : m_context(new Context)
{
    sha256_init(&m_context->ctx);
}

// Defaulted here, where Context is complete: unique_ptr has to know the whole type to delete it.
Sha256::~Sha256() = default;

void Sha256::addData(const char *data, qint64 size)
{
    sha256_update(&m_context->ctx, size_t(size), reinterpret_cast<const uint8_t *>(data));
}

QString Sha256::hexResult()
{
    uint8_t digest[SHA256_DIGEST_SIZE];
    // nettle resets the context as it gives the digest, so a second call would cover only what was
    // added since.
    sha256_digest(&m_context->ctx, sizeof digest, digest);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(sizeof digest)).toHex());
}

QString Sha256::hexOf(const QByteArray &data)
{
    Sha256 hash;
    hash.addData(data.constData(), data.size());
    return hash.hexResult();
}

namespace {

char *alignedChunk()
{
    void *raw = nullptr;
    return ::posix_memalign(&raw, kAlignment, kChunk) == 0 ? static_cast<char *>(raw) : nullptr;
}

} // namespace

HashingReader::HashingReader(int fd, ChunkStep step)
    : m_fd(fd), m_step(std::move(step)), m_buffer(alignedChunk(), ::free)
{
    // Without a buffer the reader starts out done: next() does not read, and finish() reports
    // ENOMEM.
    if (!m_buffer) {
        m_error = ENOMEM;
        m_done = true;
    }
}

HashingReader::~HashingReader() = default;

bool HashingReader::next()
{
    if (m_done)
        return false;
    ssize_t n;
    do {
        n = ::pread(m_fd, m_buffer.get(), kChunk, off_t(m_offset));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        m_error = n < 0 ? errno : 0;
        m_done = true;
        m_chunkSize = 0;
        return false;
    }
    // Hashed and counted before the step sees it, so a chunk the step refuses is still part of
    // offset() and of the size finish() gives.
    m_hash.addData(m_buffer.get(), n);
    m_offset += n;
    // A read may come back short; only 0 means the end. With full reads, 2,500,000 bytes come as
    // 1048576, 1048576 and 402848, and the last chunk starts at 2097152.
    m_chunkSize = n;
    if (m_step && !m_step(m_buffer.get(), n)) {
        m_error = ECANCELED;
        m_done = true;
        return false;
    }
    return true;
}

HashedRead HashingReader::finish()
{
    while (next()) {
    }
    HashedRead read;
    read.error = m_error;
    read.complete = m_error == 0;
    read.size = m_offset;
    if (read.complete)
        read.sha256 = m_hash.hexResult();
    return read;
}

HashedRead hashDescriptor(int fd, const ChunkStep &step)
{
    return HashingReader(fd, step).finish();
}

HashedRead hashFile(const QString &path, const ChunkStep &step)
{
    HashedRead read;
    // O_NONBLOCK: a pipe planted at the name must not hang the reader.
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        read.error = errno;
        return read;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        read.error = EINVAL;
        ::close(fd);
        return read;
    }
    read = hashDescriptor(fd, step);
    ::close(fd);
    return read;
}

} // namespace recording
