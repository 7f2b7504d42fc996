#include "records/saved_recording.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// How far ahead of the hashing reader libmpg123 may ask for bytes and still
// be served by it. A read further on (the look for a tag at the file's end)
// is served on its own, and the reader reaches those bytes in its turn.
constexpr qint64 kReadAhead = 1 << 20;

} // namespace

int openRecordingForReading(const QString &path)
{
    int fd;
    // O_NONBLOCK: a pipe planted at the name must not hang the worker.
    do {
        fd = ::open(QFile::encodeName(path).constData(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

namespace {

bool syncFolder(const QString &folderPath)
{
    const int folder =
        ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool ok = ::fsync(folder) == 0;
    ::close(folder);
    return ok;
}

// A decoder handle that keeps quiet: a recording cut off at its end is no
// news to the log.
mpg123_handle *quietDecoder()
{
    // Needed (and thread-safe) only before libmpg123 1.27.
    static const bool ready = mpg123_init() == MPG123_OK;
    mpg123_handle *mh = ready ? mpg123_new(nullptr, nullptr) : nullptr;
    if (mh)
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    return mh;
}

qint64 lengthMsOf(mpg123_handle *mh)
{
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0)
        return -1;
    const off_t samples = mpg123_length(mh);
    return samples > 0 ? qint64(samples) * 1000 / rate : -1;
}

// libmpg123's view of the file: its reads are served from the chunk the
// hashing reader holds, which reads on as libmpg123 walks the frames, so
// the file is read once for both.
struct SharedRead {
    int fd = -1;
    HashingReader *reader = nullptr;
    qint64 position = 0;
};

ssize_t readShared(void *handle, void *buffer, size_t count)
{
    auto *s = static_cast<SharedRead *>(handle);
    HashingReader &r = *s->reader;
    while (s->position >= r.offset() && s->position < r.offset() + kReadAhead && r.next()) {
    }
    if (r.error() != 0) {
        errno = r.error();
        return -1;
    }
    if (s->position >= r.chunkStart() && s->position < r.offset()) {
        const qint64 n = qMin<qint64>(qint64(count), r.offset() - s->position);
        std::memcpy(buffer, r.chunk() + (s->position - r.chunkStart()), size_t(n));
        s->position += n;
        return ssize_t(n);
    }
    // Behind the reader (libmpg123 went back to the first frame) or far
    // ahead of it: read on its own, hashed by the reader in its turn.
    ssize_t n;
    do {
        n = ::pread(s->fd, buffer, count, off_t(s->position));
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        s->position += n;
    return n;
}

off_t seekShared(void *handle, off_t offset, int whence)
{
    auto *s = static_cast<SharedRead *>(handle);
    qint64 base = 0;
    if (whence == SEEK_CUR) {
        base = s->position;
    } else if (whence == SEEK_END) {
        struct stat st {};
        if (::fstat(s->fd, &st) != 0)
            return -1;
        base = st.st_size;
    }
    if (base + offset < 0)
        return -1;
    s->position = base + offset;
    return off_t(s->position);
}

// The playing time libmpg123 counts walking every frame (mpg123_scan),
// with the encoder's delay and padding taken off as a player would, read
// through `reader`. -1 when the file holds no MP3 audio.
qint64 walkedLengthMs(int fd, HashingReader &reader)
{
    mpg123_handle *mh = quietDecoder();
    if (!mh)
        return -1;
    SharedRead shared{fd, &reader, 0};
    qint64 ms = -1;
    if (mpg123_replace_reader_handle(mh, readShared, seekShared, nullptr) == MPG123_OK &&
        mpg123_open_handle(mh, &shared) == MPG123_OK) {
        if (mpg123_scan(mh) == MPG123_OK)
            ms = lengthMsOf(mh);
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    return ms;
}

RecordingFacts factsOf(int fd, const ChunkStep &step)
{
    RecordingFacts facts;
    HashingReader reader(fd, step);
    const qint64 lengthMs = walkedLengthMs(fd, reader);
    const HashedRead read = reader.finish();
    facts.readable = read.complete;
    if (facts.readable) {
        facts.size = read.size;
        facts.sha256 = read.sha256;
        facts.lengthMs = lengthMs;
    }
    return facts;
}

} // namespace

RecordingFacts readRecordingFacts(const QString &path, const ChunkStep &step)
{
    const int fd = openRecordingForReading(path);
    if (fd < 0)
        return {};
    const RecordingFacts facts = factsOf(fd, step);
    ::close(fd);
    return facts;
}

RecordingFacts settleRecording(const QString &path)
{
    const int fd = openRecordingForReading(path);
    if (fd < 0)
        return {};
    // fsync works on a descriptor opened for reading: it flushes the file,
    // not the descriptor.
    const bool dataSynced = ::fsync(fd) == 0;
    const bool folderSynced = syncFolder(QFileInfo(path).path());
    RecordingFacts facts = factsOf(fd, {});
    facts.synced = dataSynced && folderSynced;
    ::close(fd);
    return facts;
}

qint64 summaryLengthMs(const QString &path)
{
    const int fd = openRecordingForReading(path);
    if (fd < 0)
        return -1;
    struct stat info {};
    qint64 ms = -1;
    mpg123_handle *mh = ::fstat(fd, &info) == 0 ? quietDecoder() : nullptr;
    if (mh && mpg123_open_fd(mh, fd) == MPG123_OK) {
        // Without a filled-in summary, libmpg123 guesses the number of
        // frames from the file's size. A guess follows the size it is told;
        // a count read from the summary does not.
        ms = lengthMsOf(mh);
        const off_t frames = mpg123_framelength(mh);
        if (frames <= 0 ||
            mpg123_set_filesize(mh, off_t(info.st_size) * 2 + 1000000) != MPG123_OK ||
            mpg123_framelength(mh) != frames)
            ms = -1;
        mpg123_close(mh);
    }
    if (mh)
        mpg123_delete(mh);
    ::close(fd);
    return ms;
}

bool syncFoldersUpTo(const QString &filePath, const QString &top)
{
    const QString last = QDir::cleanPath(top);
    QString folder = QFileInfo(filePath).path();
    bool ok = true;
    // Bounded by the depth of the path, should `top` not lie above it.
    for (int depth = 0; depth < 64; ++depth) {
        ok = syncFolder(folder) && ok;
        if (QDir::cleanPath(folder) == last || folder == QFileInfo(folder).path())
            break;
        folder = QFileInfo(folder).path();
    }
    return ok;
}

} // namespace recording
