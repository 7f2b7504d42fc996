#include "recording/leftover_captures.h"

#include "recording/external_tools.h"
#include "recording/process_launcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

QString procPath(pid_t pid, const QString &rest)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(rest);
}

QByteArray commandName(pid_t pid)
{
    QFile comm(procPath(pid, QStringLiteral("comm")));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

bool ownedByMe(pid_t pid)
{
    struct stat info {};
    return ::stat(QFile::encodeName(procPath(pid, QString())).constData(), &info) == 0 &&
           info.st_uid == getuid();
}

// Where descriptor `fd` of `pid` leads, as the kernel names it: a path, or
// "pipe:[inode]" (which QFile::symLinkTarget would turn into a path below
// the process's own folder, different for each end).
QString fdTarget(pid_t pid, int fd)
{
    char target[4096];
    const ssize_t length =
        ::readlink(QFile::encodeName(procPath(pid, QStringLiteral("fd/%1").arg(fd))).constData(),
                   target, sizeof target);
    if (length <= 0 || length == sizeof target)
        return QString();
    return QFile::decodeName(QByteArray(target, int(length)));
}

// True when descriptor `fd` of `pid` is open for writing.
bool openForWriting(pid_t pid, int fd)
{
    QFile info(procPath(pid, QStringLiteral("fdinfo/%1").arg(fd)));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (line.startsWith("flags:")) {
            bool ok = false;
            const int flags = line.mid(6).trimmed().toInt(&ok, 8);
            return ok && (flags & O_ACCMODE) != O_RDONLY;
        }
    }
    return false;
}

// The recording `pid` writes into, or empty.
QString writtenRecording(pid_t pid, const QStringList &folders, const QStringList &files)
{
    const QDir fds(procPath(pid, QStringLiteral("fd")));
    for (const QString &entry : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = entry.toInt();
        QString target = fdTarget(pid, fd);
        // A file removed while it is written is still this capture's.
        target.remove(QRegExp(QStringLiteral(" \\(deleted\\)$")));
        bool ours = files.contains(target);
        for (const QString &folder : folders)
            ours = ours || target.startsWith(folder + QLatin1Char('/'));
        if (ours && openForWriting(pid, fd))
            return target;
    }
    return QString();
}

QList<pid_t> processesOfMine(const QByteArray &name)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
        if (number && pid != getpid() && commandName(pid) == name && ownedByMe(pid))
            found << pid;
    }
    return found;
}

// The running arecord of this user whose standard output is `pipe`.
ProcessHandle feederOf(const QString &pipe)
{
    if (!pipe.startsWith(QLatin1String("pipe:")))
        return ProcessHandle();
    for (pid_t pid : processesOfMine("arecord")) {
        const ProcessHandle handle = ProcessHandle::open(pid);
        if (handle.alive() && fdTarget(pid, 1) == pipe && ownedByMe(pid))
            return handle;
    }
    return ProcessHandle();
}

// Folder paths as /proc shows them: with links resolved.
QStringList canonical(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths) {
        const QString real = QFileInfo(path).canonicalFilePath();
        result << (real.isEmpty() ? QDir::cleanPath(path) : real);
    }
    return result;
}

} // namespace

QList<RecoveredRecording> endLeftoverCaptures(const QStringList &folders,
                                              const QStringList &files, int timeoutMs)
{
    const QStringList realFolders = canonical(folders);
    const QStringList realFiles = canonical(files);
    struct Writer {
        ProcessHandle handle;
        QString path;
    };
    QList<Writer> writers;
    QList<ProcessHandle> feeders;
    for (const char *name : {"lame", "ffmpeg"}) {
        for (pid_t pid : processesOfMine(name)) {
            // Held first, judged second: what is judged is then what the
            // handle names, even should the id change hands meanwhile.
            const ProcessHandle handle = ProcessHandle::open(pid);
            const QString path = writtenRecording(pid, realFolders, realFiles);
            if (path.isEmpty() || !handle.alive() || !ownedByMe(pid) ||
                commandName(pid) != QByteArray(name))
                continue;
            if (qstrcmp(name, "lame") == 0) {
                // lame finishes the file at the end of its input; a signal
                // to lame itself would lose what is still in the pipe.
                const ProcessHandle feeder = feederOf(fdTarget(pid, 0));
                if (feeder.signal(SIGTERM))
                    feeders << feeder;
                else
                    handle.signal(SIGTERM);
            } else {
                handle.signal(SIGTERM);
            }
            writers << Writer{handle, path};
        }
    }

    QElapsedTimer timer;
    timer.start();
    QList<RecoveredRecording> recovered;
    for (const Writer &writer : qAsConst(writers)) {
        RecoveredRecording item;
        item.path = writer.path;
        item.ended = waitForExit(writer.handle, qMax<qint64>(0, timeoutMs - timer.elapsed()));
        item.seconds = recordingSeconds(writer.path);
        recovered << item;
    }
    for (const ProcessHandle &feeder : qAsConst(feeders))
        waitForExit(feeder, qMax<qint64>(0, timeoutMs - timer.elapsed()));
    return recovered;
}

double recordingSeconds(const QString &path)
{
    static const bool ready = mpg123_init() == MPG123_OK;
    if (!ready)
        return -1;
    int error = MPG123_OK;
    mpg123_handle *decoder = mpg123_new(nullptr, &error);
    if (!decoder)
        return -1;
    double seconds = -1;
    // Quiet: a recording cut short is what this reads, and the decoder's
    // complaints about it are no news.
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_open(decoder, QFile::encodeName(path).constData()) == MPG123_OK) {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_scan(decoder) == MPG123_OK &&
            mpg123_getformat(decoder, &rate, &channels, &encoding) == MPG123_OK && rate > 0) {
            const off_t samples = mpg123_length(decoder);
            if (samples > 0)
                seconds = double(samples) / double(rate);
        }
        mpg123_close(decoder);
    }
    mpg123_delete(decoder);
    return seconds;
}

} // namespace recording
