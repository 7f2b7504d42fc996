#include "capture/launch_note.h"

#include "records/durable_append.h"
#include "records/home_folders.h"
#include "records/open_retrying.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// Longer than any note the station makes in a day: a few launches an answer.
constexpr int kMostNoteBytes = 1 << 20;

QByteArray readSmallFile(const QByteArray &path, int flags = 0)
{
    const int fd = openRetrying(path, O_RDONLY | O_NOCTTY | flags);
    if (fd < 0)
        return QByteArray();
    const QByteArray data = readUpTo(fd, kMostNoteBytes);
    ::close(fd);
    return data;
}

// This boot's id: pids and start times begin anew with every boot.
QByteArray bootId()
{
    static const QByteArray id = readSmallFile("/proc/sys/kernel/random/boot_id").trimmed();
    return id;
}

bool readStartTime(pid_t pid, unsigned long long *startTime)
{
    const QByteArray stat = readSmallFile("/proc/" + QByteArray::number(pid) + "/stat");
    return startTimeFromStat(stat, startTime);
}

struct NotedLaunch {
    pid_t pid = -1;
    unsigned long long startTime = 0;
};

// The note's launches of this boot; lines of another boot or torn by a
// crash are passed over.
QList<NotedLaunch> notedLaunches()
{
    QList<NotedLaunch> launches;
    const QString path = launchNotePath();
    if (path.isEmpty() || bootId().isEmpty())
        return launches;
    for (const QByteArray &line : readSmallFile(QFile::encodeName(path), O_NOFOLLOW).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3 || fields.at(0) != bootId())
            continue;
        bool pidOk = false;
        bool timeOk = false;
        NotedLaunch launch;
        launch.pid = pid_t(fields.at(1).toInt(&pidOk));
        launch.startTime = fields.at(2).toULongLong(&timeOk);
        if (pidOk && timeOk && launch.pid > 0)
            launches << launch;
    }
    return launches;
}

QByteArray lineOf(const NotedLaunch &launch)
{
    return bootId() + ' ' + QByteArray::number(launch.pid) + ' ' +
           QByteArray::number(launch.startTime);
}

// `text` in place of the note, in one step: written whole under a name of
// its own, then renamed over it.
void replaceNote(const QByteArray &text)
{
    const QByteArray path = QFile::encodeName(launchNotePath());
    const QByteArray scratch = path + ".new-" + QByteArray::number(getpid());
    ::unlink(scratch.constData());
    const int fd = openRetrying(scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool written = (text.isEmpty() || ::write(fd, text.constData(), size_t(text.size())) ==
                                                ssize_t(text.size())) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(scratch.constData(), path.constData()) != 0)
        ::unlink(scratch.constData());
}

} // namespace

bool startTimeFromStat(const QByteArray &statLine, unsigned long long *startTime, char *state)
{
    // The command name in parentheses may itself contain ") ", so the fields
    // are counted from the last closing parenthesis: the state is field 3.
    const int paren = statLine.lastIndexOf(')');
    if (paren < 0 || paren + 2 >= statLine.size())
        return false;
    const QList<QByteArray> fields = statLine.mid(paren + 2).split(' ');
    if (fields.size() < 20)
        return false;
    if (state)
        *state = fields.at(0).isEmpty() ? char(0) : fields.at(0).at(0);
    bool ok = false;
    *startTime = fields.at(19).toULongLong(&ok);
    return ok;
}

QString launchNotePath()
{
    const QString folder = accountStateFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/launched");
}

bool noteLaunch(pid_t pid)
{
    NotedLaunch launch;
    launch.pid = pid;
    const QString path = launchNotePath();
    if (path.isEmpty() || bootId().isEmpty() || !readStartTime(pid, &launch.startTime) ||
        !QDir().mkpath(QFileInfo(path).path()))
        return false;
    // Written before the launch returns, so before anything can rely on it:
    // recovery trusts the note only for processes of this boot (each line
    // names its boot), that is, once the station's own process has ended
    // while the machine ran on, and the kernel then hands the written line
    // to every later reader whether or not it is on the disk yet. A power
    // cut, which the fsync guards against, leaves no process of the note
    // running to be found. So the fsync may come later, off the thread that
    // launches: on a slow disk, or one a stick is being written to, it held
    // the window up at every capture's start.
    return appendLineSyncingLater(path, lineOf(launch));
}

bool launchNoted(pid_t pid, unsigned long long startTime)
{
    for (const NotedLaunch &launch : notedLaunches()) {
        if (launch.pid == pid && launch.startTime == startTime)
            return true;
    }
    return false;
}

void forgetEndedLaunches()
{
    if (launchNotePath().isEmpty())
        return;
    QByteArray kept;
    for (const NotedLaunch &launch : notedLaunches()) {
        unsigned long long now = 0;
        if (readStartTime(launch.pid, &now) && now == launch.startTime)
            kept += lineOf(launch) + '\n';
    }
    replaceNote(kept);
}

} // namespace recording
