#include "listening/silence_watch.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {
// New frames are judged in parts of about half a second, newest first.
constexpr double kPartSeconds = 0.5;
// Less new sound than this waits for the next look: too few frames to judge.
constexpr double kFewestSeconds = 0.25;
// Frames decoded before a part and left out of its judgement, for the
// decoder to settle (see levelOfMp3Data).
constexpr size_t kSettlingFrames = 3;
// Most bytes one look reads: a minute at 128 kbit/s. More, after the file
// was found rewritten, is caught up over the next looks, so that no look
// holds up the window.
constexpr qint64 kMostBytesPerLook = 1 << 20;

int openReadOnly(const char *path)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

SilenceWatch::~SilenceWatch()
{
    closeFile();
}

void SilenceWatch::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void SilenceWatch::start(const QString &path, int writtenFd)
{
    closeFile();
    m_path = path;
    m_byName = writtenFd < 0;
    m_active = true;
    m_warned = false;
    m_stretches.clear();
    m_judgedTo = 0;
    m_soundUpTo = 0;
    startOver();
    if (m_byName)
        return;
    // A descriptor of its own, for reading, on the file the capture writes:
    // reopened through /proc, which names the open file itself, not a path.
    struct stat written {
    };
    struct stat reading {
    };
    if (::fstat(writtenFd, &written) != 0)
        return;
    m_fd = openReadOnly(QByteArray("/proc/self/fd/" + QByteArray::number(writtenFd)).constData());
    if (m_fd < 0 || ::fstat(m_fd, &reading) != 0 || !sameFile(written, reading)) {
        closeFile();
        // Without /proc: by name, if the name still leads to that file.
        m_fd = openReadOnly(QFile::encodeName(path).constData());
        if (m_fd < 0 || ::fstat(m_fd, &reading) != 0 || !sameFile(written, reading))
            closeFile();
    }
    m_device = reading.st_dev;
    m_inode = reading.st_ino;
}

void SilenceWatch::stop()
{
    m_active = false;
    closeFile();
    m_feed.reset();
    m_bytes.clear();
    m_unjudged.clear();
    m_settling.clear();
}

bool SilenceWatch::openByName()
{
    const int fd = openReadOnly(QFile::encodeName(m_path).constData());
    struct stat info {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    closeFile();
    m_fd = fd;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    return true;
}

void SilenceWatch::startOver()
{
    // The silence found so far stays: it was in the recording all the same.
    // What comes next is judged on from where the judgement stands.
    m_feed.reset(new Mp3FrameFeed);
    m_bytes.clear();
    m_bytesFrom = 0;
    m_unjudged.clear();
    m_settling.clear();
    m_timeOffset = m_judgedTo;
}

bool SilenceWatch::readNew()
{
    if (m_fd < 0 && !(m_byName && openByName()))
        return false; // not there yet, or no longer readable
    struct stat info {
    };
    if (::fstat(m_fd, &info) != 0)
        return false;
    if (m_byName) {
        // A new file at the name is where the writer now writes.
        struct stat there {
        };
        if (::lstat(QFile::encodeName(m_path).constData(), &there) == 0 && S_ISREG(there.st_mode) &&
            !sameFile(info, there) && openByName()) {
            startOver();
            if (::fstat(m_fd, &info) != 0)
                return false;
        }
    }
    // Shorter than what was read: written anew from its start.
    if (info.st_size < m_feed->fed())
        startOver();

    const qint64 from = m_feed->fed();
    const qint64 size = qMin<qint64>(info.st_size - from, kMostBytesPerLook);
    if (size <= 0)
        return true;
    const int kept = m_bytes.size();
    m_bytes.resize(kept + int(size));
    qint64 got = 0;
    while (got < size) {
        const ssize_t n =
            ::pread(m_fd, m_bytes.data() + kept + got, size_t(size - got), from + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    m_bytes.resize(kept + int(got));
    const size_t before = m_unjudged.size();
    m_feed->feed(m_bytes.constData() + kept, got, &m_unjudged);
    for (size_t i = before; i < m_unjudged.size(); ++i)
        m_unjudged[i].endSeconds += m_timeOffset;
    return true;
}

void SilenceWatch::judge()
{
    // From the newest part back to the last judgement; the first part with
    // sound ends the look, as sound before it changes nothing. The oldest
    // part takes what is left when that is less than two parts.
    const double startSeconds = m_judgedTo;
    size_t end = m_unjudged.size();
    while (end > 0) {
        const double endSeconds = m_unjudged[end - 1].endSeconds;
        size_t first = end;
        while (first > 0 && endSeconds - m_unjudged[first - 1].endSeconds < kPartSeconds)
            --first;
        if (first > 0 && m_unjudged[first - 1].endSeconds - startSeconds < kPartSeconds)
            first = 0;
        // Bytes from a few frames before the part, for the decoder to settle.
        qint64 begin = m_unjudged[first].begin;
        size_t settle = 0;
        for (size_t i = first; i > 0 && settle < kSettlingFrames; --i, ++settle)
            begin = m_unjudged[i - 1].begin;
        for (size_t i = m_settling.size(); i > 0 && settle < kSettlingFrames; --i, ++settle)
            begin = m_settling[i - 1].begin;
        begin = qMax(begin, m_bytesFrom);
        const QByteArray part =
            m_bytes.mid(int(begin - m_bytesFrom), int(m_unjudged[end - 1].end - begin));
        const AudioLevel level = m_levels.of(part, silenceBelowDb);
        if (!level.known || level.loudestFrameDb >= silenceBelowDb) {
            m_soundUpTo = endSeconds;
            break;
        }
        end = first;
    }
    m_judgedTo = m_unjudged.back().endSeconds;

    // Keep the last frames for the next part to settle on, and the bytes
    // from the oldest of them on.
    for (const Mp3Frame &frame : m_unjudged)
        m_settling.push_back(frame);
    if (m_settling.size() > kSettlingFrames)
        m_settling.erase(m_settling.begin(), m_settling.end() - kSettlingFrames);
    m_unjudged.clear();
    const qint64 keepFrom = m_settling.front().begin;
    if (keepFrom > m_bytesFrom) {
        m_bytes.remove(0, int(keepFrom - m_bytesFrom));
        m_bytesFrom = keepFrom;
    }
}

bool SilenceWatch::tick()
{
    if (!m_active || !readNew())
        return false;
    // Not enough new sound yet; a stall is RecordingWatch's matter.
    if (m_unjudged.empty() || m_unjudged.back().endSeconds - m_judgedTo < kFewestSeconds)
        return false;
    judge();

    const double silent = silentSeconds();
    if (silent < silenceAlarmSeconds) {
        m_warned = false;
        return false;
    }
    if (m_warned) {
        m_stretches.last().seconds = silent;
        return false;
    }
    m_warned = true;
    m_stretches.append({QDateTime::currentDateTime().addMSecs(-qint64(silent * 1000)), silent});
    return true;
}

} // namespace recording
