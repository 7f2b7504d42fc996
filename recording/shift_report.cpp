/*
 * Formats an answer as one line of text and appends such lines to a report file, each synced to
 * disk before success is returned.
 */
#include "recording/shift_report.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// Keeps a record on one line: Unicode's next-line, line and paragraph separators become spaces
// too, so "A\r\nB" gets two.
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

bool createReport(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    file.close();
    // Append mode keeps what an existing report holds, and opening it writes nothing, so the null
    // times set its access and modification times to now.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0) == 0;
}

bool appendReportLine(const QString &path, const QString &line)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = line.toUtf8() + '\n';
    bool ok = file.write(bytes) == bytes.size() && file.flush();
    // Flushing first hands Qt's buffer to the kernel, which fsync then writes out; it runs even
    // after a failed write.
    ok = ::fsync(file.handle()) == 0 && ok;
    file.close();
    return ok;
}

} // namespace recording
