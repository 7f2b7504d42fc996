// What the check of many copies says: a line per copy for the terminal, a
// JSON object per copy for batch jobs, a row per copy for a spreadsheet,
// and the printable summary of the medium.
#include "handover/copies_check.h"

#include "handover/bag_export.h"
#include "handover/size_text.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace recording {

namespace {

QString what(const CopyVerdict &v)
{
    // The room alone decides: when it is empty the shift, stream and date are not shown either,
    // even if they are set.
    if (v.room.isEmpty())
        return QStringLiteral("смена не названа");
    // All four values go into one arg() call, which fills the markers in a single pass: a "%1"
    // inside a value taken from bag-info.txt stays plain text.
    return QStringLiteral("кабинет %1, смена %2, поток %3, %4").arg(v.room, v.shift, v.stream, v.date);
}

// One field of a ";"-separated row, quoted where it holds a separator, a
// quote or a line break.
QByteArray field(const QString &text)
{
    QString t = text;
    if (t.contains(QLatin1Char(';')) || t.contains(QLatin1Char('"')) ||
        t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is put on; the other way round the outer
        // pair would be doubled too. So 14;"A" becomes "14;""A""".
        t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        t = QLatin1Char('"') + t + QLatin1Char('"');
    }
    return t.toUtf8();
}

// Each row brings its own CR LF, so a caller can write the heading and the rows one after another
// with nothing between them.
QByteArray row(const QStringList &fields)
{
    QList<QByteArray> cells;
    for (const QString &f : fields)
        cells << field(f);
    return cells.join(';') + "\r\n";
}

} // namespace

QString copyLine(const CopyVerdict &v)
{
    // One arg() call for all five texts, since a folder name may hold a percent sign and a digit.
    // The line has no line break at its end.
    return QStringLiteral("%1 — %2; %3; %4. Отпечаток: %5")
        .arg(v.copy, what(v), copyFigures(v.files, v.bytes), v.verdictText(),
             v.fingerprint.isEmpty() ? QStringLiteral("—") : v.fingerprint);
}

QByteArray copyJson(const CopyVerdict &v)
{
    QJsonObject o;
    o.insert(QStringLiteral("copy"), v.copy);
    o.insert(QStringLiteral("school"), v.school);
    o.insert(QStringLiteral("room"), v.room);
    o.insert(QStringLiteral("shift"), v.shift);
    o.insert(QStringLiteral("stream"), v.stream);
    o.insert(QStringLiteral("date"), v.date);
    o.insert(QStringLiteral("files"), v.files);
    // JSON numbers are doubles here; a byte count stays exact up to 2^53, far above the size of a
    // copy.
    o.insert(QStringLiteral("bytes"), double(v.bytes));
    o.insert(QStringLiteral("whole"), v.whole);
    // A batch job has to look at this beside "whole": a copy read through the computer's memory
    // can have whole true and from_medium false, and count() does not add it to the whole ones.
    o.insert(QStringLiteral("from_medium"), v.fromMedium);
    o.insert(QStringLiteral("verdict"), v.verdictText());
    o.insert(QStringLiteral("problems"), QJsonArray::fromStringList(v.problems));
    // An absent fingerprint stays an empty string here, without the dash that the texts for people
    // print.
    o.insert(QStringLiteral("fingerprint"), v.fingerprint);
    // The compact form has no line breaks, and those inside strings are escaped, so one object is
    // one line; the caller adds the break that ends it.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The mark belongs at the very start of the file, so this goes out once, before any row.
QByteArray copiesTableHeading()
{
    // The byte order mark tells LibreOffice and Excel that the file is UTF-8.
    return QByteArray("\xEF\xBB\xBF") +
           row({QStringLiteral("Папка"), QStringLiteral("Копия"), QStringLiteral("Кабинет"),
                QStringLiteral("Смена"), QStringLiteral("Поток"), QStringLiteral("Дата"),
                QStringLiteral("Файлов"), QStringLiteral("Байт"), QStringLiteral("Итог"),
                QStringLiteral("Отпечаток (SHA-256 описи)")});
}

QByteArray copiesTableRow(const CopyVerdict &v)
{
    // The same ten columns in the same order as copiesTableHeading, with the school under "Папка".
    // Files and bytes are bare digits, so that a spreadsheet can add them up.
    return row({v.school, v.copy, v.room, v.shift, v.stream, v.date, QString::number(v.files),
                QString::number(v.bytes), v.verdictText(), v.fingerprint});
}

QString copiesSummaryHead(const QString &root)
{
    return QStringLiteral("СВОДКА НОСИТЕЛЯ\n\nКопии смен в папке: %1\nДата проверки: %2\n"
                          "Каждая копия прочитана целиком и сверена с её описью; отпечаток — "
                          "SHA-256 файла manifest-sha256.txt, как в листе сдачи копии.\n\n")
        .arg(root, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
}

QString copiesSummaryEntry(int number, const CopyVerdict &v)
{
    // The number takes %1 in a call of its own, as the call with several texts accepts only
    // strings; that one then fills %2 to %6 in order.
    return QStringLiteral("%1. %2\n   %3; %4\n   итог: %5\n   отпечаток: %6\n\n")
        .arg(number)
        .arg(v.copy, what(v), copyFigures(v.files, v.bytes),
             v.verdictText(), v.fingerprint.isEmpty() ? QStringLiteral("—") : v.fingerprint);
}

// count() puts each copy in exactly one of the three groups, so they add up to the first figure:
// 10 copies may be 7 in order, 1 not and 2 read from memory.
QString copiesTotalsText(const CopiesTotals &t)
{
    return QStringLiteral("Копий: %1; в порядке: %2; не в порядке: %3; прочитаны из памяти "
                          "компьютера, а не с флешки: %4; всего %5.")
        .arg(t.copies)
        .arg(t.whole)
        .arg(t.notWhole)
        .arg(t.throughMemory)
        .arg(sizeText(t.bytes));
}

QString copiesSummaryFoot(const CopiesTotals &totals)
{
    // The signed page carries the same sentence as copiesTotalsText, so a change of wording there
    // changes the page too.
    return copiesTotalsText(totals) +
           QStringLiteral("\n\nПроверил: ______________________  ______________  «___» ________ "
                          "20__ г.\n          (подпись)               (Ф. И. О.)\n");
}

} // namespace recording
