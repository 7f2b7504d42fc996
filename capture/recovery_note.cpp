/*
 * Keeps a recovery's results in a small JSON file, so that they outlast the process that gathered
 * them. Saving goes through a scratch file that is renamed over the old note, so a reader finds
 * either the previous note or the new one. Reading turns a missing or unparsable file into an
 * empty note, and merging folds one note into another in memory without touching the disk.
 */
#include "capture/recovery_note.h"

#include "records/home_folders.h"
#include "records/open_retrying.h"
#include "capture/tool_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace recording {

void RecoveryNote::merge(const RecoveryNote &other)
{
    // The path identifies a recording. Items appended here are searched too, so a path that occurs
    // twice in `other` is still added once.
    for (const RecoveredRecording &item : other.recordings) {
        bool known = false;
        for (RecoveredRecording &mine : recordings) {
            if (mine.path == item.path) {
                known = true;
                // A negative length means unknown and gives way to the other note's: -1 merged
                // with 12.5 becomes 12.5, while a known 8 stays 8. `killed` only ever turns from
                // false to true.
                if (mine.seconds < 0)
                    mine.seconds = item.seconds;
                mine.killed = mine.killed || item.killed;
            }
        }
        if (!known)
            recordings << item;
    }
    for (const QString &line : other.reportLines) {
        if (!reportLines.contains(line))
            reportLines << line;
    }
}

QString recoveryNotePath()
{
    // The session's, beside the tools' log: it names recordings of this
    // HOME (records/home_folders.h).
    return sessionStateFolder() + QStringLiteral("/recovery.json");
}

bool saveRecoveryNote(const RecoveryNote &note, const QString &path)
{
    QJsonArray recordings;
    for (const RecoveredRecording &item : note.recordings)
        recordings.append(QJsonObject{{QStringLiteral("path"), item.path},
                                      {QStringLiteral("seconds"), item.seconds},
                                      {QStringLiteral("ended"), item.ended},
                                      {QStringLiteral("killed"), item.killed}});
    const QByteArray data =
        QJsonDocument(QJsonObject{{QStringLiteral("recordings"), recordings},
                                  {QStringLiteral("reportLines"),
                                   QJsonArray::fromStringList(note.reportLines)}})
            .toJson(QJsonDocument::Compact);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    const QByteArray target = QFile::encodeName(path);
    // The scratch file sits in the target's own folder because rename cannot cross file systems. A
    // leftover one is unlinked first, or O_EXCL would make the open fail.
    const QByteArray scratch = target + ".new";
    ::unlink(scratch.constData());
    const int fd = openRetrying(scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // A short write counts as failure, and the flush comes before the rename, so the note's name
    // is not given to incomplete data.
    const bool written =
        ::write(fd, data.constData(), size_t(data.size())) == data.size() && ::fsync(fd) == 0;
    ::close(fd);
    // rename replaces whatever stands at the name, a link itself included.
    if (!written || ::rename(scratch.constData(), target.constData()) != 0) {
        ::unlink(scratch.constData());
        return false;
    }
    // The rename is a change to the folder, which needs a flush of its own to survive a power cut.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

RecoveryNote readRecoveryNote(const QString &path)
{
    RecoveryNote note;
    const int fd = openRetrying(QFile::encodeName(path), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return note;
    QFile file;
    // Once opened, the QFile owns the descriptor and closes it on destruction; only a failed open
    // leaves that to this function.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return note;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.read(1 << 20)).object();
    for (const QJsonValue &value : root.value(QStringLiteral("recordings")).toArray()) {
        const QJsonObject item = value.toObject();
        RecoveredRecording recording;
        recording.path = item.value(QStringLiteral("path")).toString();
        // A missing length reads as -1, the unknown value that merge() may fill in.
        recording.seconds = item.value(QStringLiteral("seconds")).toDouble(-1);
        recording.ended = item.value(QStringLiteral("ended")).toBool(true);
        recording.killed = item.value(QStringLiteral("killed")).toBool(false);
        if (!recording.path.isEmpty())
            note.recordings << recording;
    }
    for (const QJsonValue &value : root.value(QStringLiteral("reportLines")).toArray())
        note.reportLines << value.toString();
    return note;
}

void removeRecoveryNote(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

} // namespace recording
