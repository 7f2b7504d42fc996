/*
 * Builds the names and paths under which shift recordings, reports and class folders are stored
 * below the home folder. Free text passes through pathForm(), which makes it a single path
 * component, and then through fitUtf8(), which cuts it to a byte limit. Each limit leaves
 * uniqueSuffixBytes spare, so that a number such as "-2" can still be appended when a name is
 * taken. The functions that look for a free name check the disk as it is at that moment.
 */
#include "recording/disk_layout.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace recording {

namespace {

// Folder constants carry their own slashes, because paths are joined here by plain concatenation.
const QString kMusic = QStringLiteral("/Музыка/");
const QString kStation = QStringLiteral("ТАЛВО/");
const QString kMp3 = QStringLiteral(".mp3");
const QString kReportPrefix = QStringLiteral("ОТЧЕТ-");
const QString kReportSuffix = QStringLiteral(".txt");
const QString kExtendedSuffix = QStringLiteral("-ОВЗ");

// Name limits count bytes, not characters: a Cyrillic letter takes two in UTF-8.
int utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

} // namespace

QString homeFolder()
{
    // An empty HOME counts as unset, and the user database is asked instead; the result is empty
    // if that fails too.
    const char *home = std::getenv("HOME");
    if (home && *home)
        return QString::fromLocal8Bit(home);
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return QString::fromLocal8Bit(pw->pw_dir);
    return QString();
}

QString pathForm(const QString &text)
{
    // Both names mean folders to the file system, so they become "_" and "__". Other text keeps
    // its length as well, since characters are replaced one for one: "5/А кл" gives "5_А_кл".
    if (text == QLatin1String(".") || text == QLatin1String(".."))
        return QString(text.size(), QLatin1Char('_'));
    QString form = text;
    for (QChar &c : form) {
        const ushort u = c.unicode();
        if (u == ' ' || u == '/' || u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029)
            c = QLatin1Char('_');
    }
    return form;
}

QString fitUtf8(const QString &text, int maxBytes)
{
    if (utf8Size(text) <= maxBytes)
        return text;
    int bytes = 0;
    int i = 0;
    // Stops before the first character that would pass the limit: "Анна" cut to 5 bytes gives
    // "Ан", which is 4. A surrogate pair is measured and kept as one unit, so no half of it is
    // left at the end.
    while (i < text.size()) {
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int width = pair ? 2 : 1;
        const int size = utf8Size(text.mid(i, width));
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += width;
    }
    return text.left(i);
}

QString fileClockText(const QTime &time)
{
    return time.toString(QStringLiteral("HH-mm-ss"));
}

QString fileDateText(const QDate &date)
{
    // Day and month get no leading zero: 5 March 2024 gives "5.3.2024".
    return QStringLiteral("%1.%2.%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString shiftStem(const QString &shift, const QString &stream, const QString &room,
                  const QDate &date, const QTime &time)
{
    QString texts[3] = {pathForm(shift), pathForm(stream), pathForm(room)};
    const QString tail =
        QStringLiteral("-") + fileDateText(date) + QStringLiteral("-") + fileClockText(time);
    const auto compose = [&] {
        return texts[0] + QStringLiteral("смена-") + texts[1] + QStringLiteral("поток-") +
               texts[2] + QStringLiteral("кабинет") + tail;
    };
    // One stem names both the MP3 and the report. The report adds more bytes, so a stem that fits
    // there fits the recording too.
    const int budget =
        maxNameBytes - uniqueSuffixBytes - utf8Size(kReportPrefix) - utf8Size(kReportSuffix);
    int excess = utf8Size(compose()) - budget;
    // Each turn takes one character off the longest field, so a long one shrinks before short ones
    // are touched. An excess of 3 bytes on Cyrillic text takes two turns: 3, 1, -1. Date and time
    // are never cut.
    while (excess > 0) {
        QString *longest = &texts[0];
        for (QString &t : texts)
            if (utf8Size(t) > utf8Size(*longest))
                longest = &t;
        const int before = utf8Size(*longest);
        *longest = fitUtf8(*longest, before - 1);
        excess -= before - utf8Size(*longest);
    }
    return compose();
}

QString answerFileName(const QString &name, const QTime &time, bool extended)
{
    // The tail is measured first and only the name is cut, so time, mark and extension survive:
    // "-09-05-00-ОВЗ.mp3" takes 20 bytes.
    const QString tail =
        QStringLiteral("-") + fileClockText(time) + (extended ? kExtendedSuffix : QString()) + kMp3;
    return fitUtf8(pathForm(name), maxNameBytes - uniqueSuffixBytes - utf8Size(tail)) + tail;
}

QString classFolderName(const QString &className)
{
    return fitUtf8(pathForm(className), maxNameBytes - uniqueSuffixBytes);
}

QString DiskLayout::musicFolder() const
{
    return m_home + kMusic;
}

QString DiskLayout::recordingsFolder() const
{
    return musicFolder() + kStation;
}

QString DiskLayout::testRecordingPath() const
{
    return m_home + QStringLiteral("/test-record-talvo.mp3");
}

QString DiskLayout::shiftRecordingPath(const QString &stem) const
{
    return recordingsFolder() + stem + kMp3;
}

QString DiskLayout::shiftReportPath(const QString &stem) const
{
    return recordingsFolder() + kReportPrefix + stem + kReportSuffix;
}

QString DiskLayout::freeShiftStem(const QString &stem) const
{
    QString free = stem;
    // Both files must be absent, so that a recording and its report keep the same number.
    for (int n = 2;
         QFileInfo::exists(shiftRecordingPath(free)) || QFileInfo::exists(shiftReportPath(free));
         ++n)
        free = stem + QStringLiteral("-%1").arg(n);
    return free;
}

QString DiskLayout::classFolder(const QString &className) const
{
    return recordingsFolder() + classFolderName(className);
}

QString DiskLayout::makeClassFolder(const QString &className) const
{
    const QString base = classFolder(className);
    // Tries the plain name, then "-2" up to "-99", and reuses the first writable folder it meets.
    for (int n = 1; n < 100; ++n) {
        const QString folder = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        const QFileInfo info(folder);
        if (info.isDir() && info.isWritable())
            return folder;
        // exists() follows links, so a link leading nowhere is caught only by isSymLink().
        if (info.exists() || info.isSymLink())
            continue; // a file, or a folder no recording can go into
        // A failed creation ends the search; further numbers are not tried.
        return createFolderWithParents(folder) ? folder : QString();
    }
    return QString();
}

QString DiskLayout::shown(const QString &path) const
{
    // Expects a path that begins with m_home; the result keeps its leading slash.
    return path.mid(m_home.size());
}

QString uniqueFilePath(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return path;
    const QString folder = info.path() + QLatin1Char('/');
    // Only the last suffix counts as the extension, so "a.b.mp3" becomes "a.b-2.mp3".
    const QString base = info.completeBaseName();
    const QString extension =
        info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = folder + base + QStringLiteral("-%1").arg(n) + extension;
        const QFileInfo c(candidate);
        if (!c.exists() && !c.isSymLink())
            return candidate;
    }
}

bool createFolder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return true;
    // mkdir makes just the last level, so the parent must already exist.
    return QDir().mkdir(path);
}

bool createFolderWithParents(const QString &path)
{
    return QDir().mkpath(path);
}

} // namespace recording
