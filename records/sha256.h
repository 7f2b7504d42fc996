#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace recording {

// SHA-256 through nettle (LGPL, so it may be linked into this GPL program
// on every release), which uses the processor's SHA instructions where it
// has them: several times faster than a portable implementation, and the
// hand-over hashes every byte of a shift twice.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(const char *data, qint64 size);
    // Lower-case hex of everything added; the object is spent after it.
    QString hexResult();

    static QString hexOf(const QByteArray &data);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// Told each chunk of a file as it is read, after it is hashed. Returning
// false ends the read (a cancel, or a copy whose write failed).
using ChunkStep = std::function<bool(const char *data, qint64 size)>;

// What reading a whole file gave.
struct HashedRead {
    bool complete = false; // read to its end
    int error = 0;         // errno when not; ECANCELED when a step ended it
    qint64 size = 0;       // bytes read and hashed
    QString sha256;        // lower-case hex; empty unless complete
};

// Reads a file from its first byte to its last, a chunk at a time, hashing
// each byte once and in order: the one loop through which the station and
// the hand-over read every file they hash. It reads at its own offset
// (pread), so whoever else uses the descriptor may seek as it likes, and
// into a buffer aligned for O_DIRECT.
class HashingReader
{
public:
    explicit HashingReader(int fd, ChunkStep step = {});
    ~HashingReader();
    HashingReader(const HashingReader &) = delete;
    HashingReader &operator=(const HashingReader &) = delete;

    // Reads, hashes and hands on the next chunk. False at the end of the
    // file, on a read error, or when the step ended the read.
    bool next();
    // The chunk read last: it starts at byte `chunkStart()` of the file.
    const char *chunk() const { return m_buffer.get(); }
    qint64 chunkStart() const { return m_offset - m_chunkSize; }
    qint64 chunkSize() const { return m_chunkSize; }
    // Bytes read so far: where the next chunk starts.
    qint64 offset() const { return m_offset; }
    // errno of what ended the read early (ECANCELED for a step); 0 while
    // it goes on or once it reached the end.
    int error() const { return m_error; }
    // Reads what is left, and says what the whole read gave.
    HashedRead finish();

private:
    int m_fd;
    ChunkStep m_step;
    Sha256 m_hash;
    // On a block boundary, so that a file opened with O_DIRECT reads too.
    std::unique_ptr<char, void (*)(void *)> m_buffer;
    qint64 m_offset = 0;
    qint64 m_chunkSize = 0;
    bool m_done = false;
    int m_error = 0;
};

// The whole of an open file, through HashingReader.
HashedRead hashDescriptor(int fd, const ChunkStep &step = {});

// The whole of the plain file at `path`, opened without following a link
// at its name: a link, a folder or a pipe there is refused (ELOOP, EINVAL).
HashedRead hashFile(const QString &path, const ChunkStep &step = {});

} // namespace recording
