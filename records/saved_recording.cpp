#include "records/saved_recording.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// Big enough that the hash, not the calls, sets the pace.
constexpr int kChunk = 1 << 20;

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

bool syncFolderOf(const QString &path)
{
    return syncFolder(QFileInfo(path).path());
}

// The SHA-256 of everything from the descriptor's start, and the bytes read.
bool hashWhole(int fd, QString *hex, qint64 *size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), size_t(buffer.size()), off_t(total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hash.addData(buffer.constData(), int(n));
        total += n;
    }
    *hex = QString::fromLatin1(hash.result().toHex());
    *size = total;
    return true;
}

// The playing time libmpg123 counts in the file: it walks every frame
// (mpg123_scan) and takes the encoder's delay and padding off, as a player
// would. -1 when the file holds no MP3 audio.
qint64 playingTimeMs(int fd)
{
    // Needed (and thread-safe) only before libmpg123 1.27.
    static const bool ready = mpg123_init() == MPG123_OK;
    if (!ready || ::lseek(fd, 0, SEEK_SET) != 0)
        return -1;
    mpg123_handle *decoder = mpg123_new(nullptr, nullptr);
    if (!decoder)
        return -1;
    qint64 ms = -1;
    // Quiet: a recording cut off at its end is no news to the log.
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // The descriptor stays ours: mpg123_close leaves it open.
    if (mpg123_open_fd(decoder, fd) == MPG123_OK) {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_scan(decoder) == MPG123_OK &&
            mpg123_getformat(decoder, &rate, &channels, &encoding) == MPG123_OK && rate > 0) {
            const off_t samples = mpg123_length(decoder);
            if (samples > 0)
                ms = qint64(samples) * 1000 / rate;
        }
        mpg123_close(decoder);
    }
    mpg123_delete(decoder);
    return ms;
}

} // namespace

RecordingFacts settleRecording(const QString &path)
{
    RecordingFacts facts;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return facts;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return facts;
    }
    // fsync works on a descriptor opened for reading: it flushes the file,
    // not the descriptor.
    const bool dataSynced = ::fsync(fd) == 0;
    facts.synced = syncFolderOf(path) && dataSynced;
    facts.readable = hashWhole(fd, &facts.sha256, &facts.size);
    if (!facts.readable) {
        facts.sha256.clear();
        facts.size = -1;
    }
    facts.lengthMs = playingTimeMs(fd);
    ::close(fd);
    return facts;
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
