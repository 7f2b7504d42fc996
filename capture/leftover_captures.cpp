#include "capture/leftover_captures.h"

#include "capture/launch_note.h"
#include "capture/process_launcher.h"
#include "capture/station_mark.h"
#include "records/saved_recording.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <memory>

#include <dirent.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// One process as /proc shows it, looked at only through its /proc folder
// opened once: should the process end and its id pass to another program,
// every read through the folder fails rather than read the other one.
class ProcView
{
public:
    // Holds the process first and opens its folder second: when the held
    // process is still alive after the reads (see stillHeld), the folder was
    // that very process's.
    explicit ProcView(pid_t pid) : m_handle(ProcessHandle::open(pid))
    {
        if (!m_handle.isValid())
            return;
        const QByteArray path = "/proc/" + QByteArray::number(pid);
        do {
            m_dir = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (m_dir < 0 && errno == EINTR);
    }
    ~ProcView()
    {
        if (m_dir >= 0)
            ::close(m_dir);
    }
    ProcView(const ProcView &) = delete;
    ProcView &operator=(const ProcView &) = delete;

    bool isOpen() const { return m_dir >= 0; }
    const ProcessHandle &handle() const { return m_handle; }
    int dir() const { return m_dir; }
    bool stillHeld() const { return m_handle.alive(); }

    bool ownedByMe() const
    {
        struct stat info {};
        return ::fstat(m_dir, &info) == 0 && info.st_uid == getuid();
    }

    QByteArray read(const char *name) const
    {
        int fd;
        do {
            fd = ::openat(m_dir, name, O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return QByteArray();
        QByteArray data;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            data.append(buffer, int(got));
        }
        ::close(fd);
        return data;
    }

    QByteArray commandName() const { return read("comm").trimmed(); }

    // Where descriptor `fd` leads, as the kernel names it: a path, or
    // "pipe:[inode]".
    QString fdTarget(int fd) const
    {
        char target[4096];
        const QByteArray name = "fd/" + QByteArray::number(fd);
        const ssize_t length = ::readlinkat(m_dir, name.constData(), target, sizeof target);
        if (length <= 0 || length == sizeof target)
            return QString();
        return QFile::decodeName(QByteArray(target, int(length)));
    }

    bool openForWriting(int fd) const
    {
        const QByteArray name = "fdinfo/" + QByteArray::number(fd);
        for (const QByteArray &line : read(name.constData()).split('\n')) {
            if (line.startsWith("flags:")) {
                bool ok = false;
                const int flags = line.mid(6).trimmed().toInt(&ok, 8);
                return ok && (flags & O_ACCMODE) != O_RDONLY;
            }
        }
        return false;
    }

    QList<int> descriptors() const
    {
        QList<int> fds;
        int fdDir;
        do {
            fdDir = ::openat(m_dir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fdDir < 0 && errno == EINTR);
        if (fdDir < 0)
            return fds;
        DIR *listing = ::fdopendir(fdDir);
        if (!listing) {
            ::close(fdDir);
            return fds;
        }
        while (const dirent *entry = ::readdir(listing)) {
            bool number = false;
            const int fd = QByteArray(entry->d_name).toInt(&number);
            if (number)
                fds << fd;
        }
        ::closedir(listing);
        return fds;
    }

private:
    ProcessHandle m_handle;
    int m_dir = -1;
};

// A watched place as /proc names it (links resolved) and as the caller
// names it.
struct Place {
    QString real;
    QString given;
};

QList<Place> places(const QStringList &paths)
{
    QList<Place> result;
    for (const QString &path : paths) {
        const QString given = QDir::cleanPath(path);
        const QString real = QFileInfo(path).canonicalFilePath();
        result << Place{real.isEmpty() ? given : real, given};
    }
    return result;
}

// The recording `view` writes into, named the caller's way, or empty.
QString writtenRecording(const ProcView &view, const QList<Place> &folders,
                         const QList<Place> &files)
{
    for (int fd : view.descriptors()) {
        QString target = view.fdTarget(fd);
        // A file removed while it is written is still this capture's.
        if (target.endsWith(QLatin1String(" (deleted)")))
            target.chop(10);
        QString named;
        for (const Place &file : files) {
            if (target == file.real)
                named = file.given;
        }
        for (const Place &folder : folders) {
            if (named.isEmpty() && target.startsWith(folder.real + QLatin1Char('/')))
                named = folder.given + target.mid(folder.real.size());
        }
        if (!named.isEmpty() && view.openForWriting(fd))
            return named;
    }
    return QString();
}

// Ids of this user's processes called `name` that the station started.
QList<pid_t> candidates(const QByteArray &name)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
        if (!number || pid == getpid())
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            found << pid;
    }
    return found;
}

// Whether the process the view holds was started by the station: it
// carries the mark, or the launch note names it (launch_note.h), for a mark
// lost or remade since.
bool startedByStation(const ProcView &view)
{
    if (carriesStationMark(view.dir()))
        return true;
    unsigned long long startTime = 0;
    return startTimeFromStat(view.read("stat"), &startTime) &&
           launchNoted(view.handle().pid(), startTime);
}

// The station's own: this user's, started by the station, and still the
// process that was held when it was judged.
bool stationsOwn(const ProcView &view, const QByteArray &name)
{
    return view.isOpen() && view.ownedByMe() && view.commandName() == name &&
           startedByStation(view);
}

// The running arecord of the station's whose standard output is `pipe`.
ProcessHandle feederOf(const QString &pipe)
{
    if (!pipe.startsWith(QLatin1String("pipe:")))
        return ProcessHandle();
    for (pid_t pid : candidates("arecord")) {
        const ProcView view(pid);
        if (stationsOwn(view, "arecord") && view.fdTarget(1) == pipe && view.stillHeld())
            return view.handle();
    }
    return ProcessHandle();
}

// How long a killed writer is given to be gone: at once, unless the kernel
// holds it in a write to a disk that does not answer.
constexpr qint64 kKilledWaitMs = 2000;

// Waits until `process` has ended or `timeoutMs` has passed, sleeping on its
// pidfd (or looking every 20 ms where there is none). True when it ended.
bool waitForEnd(const ProcessHandle &process, qint64 timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (process.alive()) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return false;
        pollfd end{process.endFd(), POLLIN, 0};
        if (end.fd >= 0)
            ::poll(&end, 1, int(qMin<qint64>(left, 1000)));
        else
            ::usleep(useconds_t(qMin<qint64>(left, 20)) * 1000);
    }
    return true;
}

} // namespace

QList<RecoveredRecording> endLeftoverCaptures(const QStringList &folders,
                                              const QStringList &files, int timeoutMs,
                                              const std::function<void(const QStringList &)> &found)
{
    const QList<Place> watchedFolders = places(folders);
    const QList<Place> watchedFiles = places(files);
    struct Writer {
        ProcessHandle handle;
        QString path;
        ProcessHandle feeder; // the arecord that feeds a lame
    };
    QList<Writer> writers;
    for (const char *name : {"lame", "ffmpeg"}) {
        for (pid_t pid : candidates(name)) {
            const ProcView view(pid);
            if (!stationsOwn(view, name))
                continue;
            const QString path = writtenRecording(view, watchedFolders, watchedFiles);
            Writer writer{view.handle(), path, ProcessHandle()};
            if (qstrcmp(name, "lame") == 0)
                writer.feeder = feederOf(view.fdTarget(0));
            if (!path.isEmpty() && view.stillHeld())
                writers << writer;
        }
    }
    if (writers.isEmpty())
        return {};
    if (found) {
        QStringList paths;
        for (const Writer &writer : qAsConst(writers))
            paths << writer.path;
        found(paths);
    }
    for (const Writer &writer : qAsConst(writers)) {
        // lame finishes the file at the end of its input, and ignores the
        // signal besides: its arecord is the one to end.
        if (!writer.feeder.signal(SIGTERM))
            writer.handle.signal(SIGTERM);
    }

    QElapsedTimer timer;
    timer.start();
    QList<RecoveredRecording> recovered;
    for (const Writer &writer : qAsConst(writers)) {
        RecoveredRecording item;
        item.path = writer.path;
        item.ended = waitForEnd(writer.handle, timeoutMs - timer.elapsed());
        if (!item.ended && writer.handle.signal(SIGKILL)) {
            item.killed = true;
            item.ended = waitForEnd(writer.handle, kKilledWaitMs);
        }
        // From the summary that the finished file carries; a file without
        // one is measured later, away from the window's thread.
        item.seconds = taggedSeconds(writer.path);
        recovered << item;
    }
    for (const Writer &writer : qAsConst(writers))
        waitForEnd(writer.feeder, timeoutMs - timer.elapsed());
    return recovered;
}

namespace {

double secondsOf(qint64 ms)
{
    return ms >= 0 ? double(ms) / 1000.0 : -1;
}

} // namespace

double taggedSeconds(const QString &path)
{
    return secondsOf(summaryLengthMs(path));
}

double scannedSeconds(const QString &path)
{
    return secondsOf(readRecordingFacts(path).lengthMs);
}

double recordingSeconds(const QString &path)
{
    const double tagged = taggedSeconds(path);
    return tagged >= 0 ? tagged : scannedSeconds(path);
}

void measureInBackground(const QList<RecoveredRecording> &recordings, QObject *context,
                         const std::function<void(const QList<RecoveredRecording> &)> &done)
{
    auto measured = std::make_shared<QList<RecoveredRecording>>(recordings);
    QThread *thread = QThread::create([measured] {
        for (RecoveredRecording &item : *measured) {
            if (item.seconds < 0)
                item.seconds = scannedSeconds(item.path);
        }
    });
    // Delivered in the context's thread, and not at all once it is gone.
    QObject::connect(thread, &QThread::finished, context, [measured, done] { done(*measured); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace recording
