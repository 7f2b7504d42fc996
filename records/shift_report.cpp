#include "records/shift_report.h"

#include "records/created_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

QString withoutLineBreaks(QString text)
{
    for (QChar &c : text) {
        const ushort u = c.unicode();
        if (u == '\n' || u == '\r' || u == '\v' || u == '\f' || u == 0x85 || u == 0x2028 ||
            u == 0x2029)
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

QString timeClassText(bool extended)
{
    return extended ? QStringLiteral("Обучающийся с ОВЗ") : QStringLiteral("Обучающийся без ОВЗ");
}

QString reportLine(const AnswerRecord &a)
{
    return QString::number(a.number) + QStringLiteral(") ") + withoutLineBreaks(a.name) +
           QStringLiteral(" - ") + withoutLineBreaks(a.className) +
           QStringLiteral(" класс - Начало: ") + a.start + QStringLiteral(" - Окончание: ") +
           a.stop + QStringLiteral(" - Длительность: ") + a.duration + QStringLiteral(" - ") +
           timeClassText(a.extended);
}

bool appendReportLine(const QString &path, const QString &line)
{
    const QFileInfo info(path);
    const int folder = openFolder(info.path());
    if (folder < 0)
        return false;
    // O_NONBLOCK: a pipe planted at the name must not hang the window; a
    // regular file ignores it.
    const int fd = ::openat(folder, QFile::encodeName(info.fileName()).constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            0666);
    ::close(folder);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    const off_t before = st.st_size;
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    bool ok = written == bytes.size() && ::fsync(fd) == 0;
    if (!ok) {
        // Half a line would glue the next answer's line onto it.
        if (::ftruncate(fd, before) == 0)
            ::fsync(fd);
    }
    // After a good fsync the line is on the disk, whatever close says.
    ::close(fd);
    return ok;
}

} // namespace recording
