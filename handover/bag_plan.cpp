#include "handover/bag_export.h"

#include "handover/size_text.h"
#include "handover/storable_names.h"
#include "listening/mp3_survey.h"

#include <QDate>
#include <QFileInfo>
#include <QSet>

namespace recording {

QString sheetName()
{
    return QStringLiteral("ЛИСТ-СДАЧИ.txt");
}

BagPlan planBag(const ShiftCheck &check)
{
    BagPlan plan;
    plan.check = check;
    plan.bagName = storableName(check.stem);
    // Only what the check found to be a plain file of the shift, inside the
    // recordings folder, is copied; a row at fault for its path or a link
    // says so in the sheet and is not followed.
    QStringList sources;
    QVector<const CheckRow *> rows;
    const auto add = [&](const QString &rel, const CheckRow *row) {
        const QFileInfo info(check.recordingsFolder + rel);
        if (!info.isFile() || info.isSymLink())
            return;
        sources << rel;
        rows << row;
    };
    add(QFileInfo(check.reportPath).fileName(), nullptr);
    add(QFileInfo(check.journalPath).fileName(), nullptr);
    QSet<QString> added;
    for (const CheckRow &row : check.rows) {
        if (row.kind == CheckRow::Journal || row.file.isEmpty() || !row.exists ||
            !row.insideShift || added.contains(row.file))
            continue;
        added.insert(row.file);
        add(row.file, &row);
    }
    const QStringList stored = storedApart(sources);
    for (int i = 0; i < sources.size(); ++i) {
        BagFile f;
        f.source = sources[i];
        f.bagPath = QStringLiteral("data/") + stored[i];
        f.size = QFileInfo(check.recordingsFolder + sources[i]).size();
        if (const CheckRow *row = rows[i]) {
            f.recordedSha256 = row->journalSha256.toLower();
            f.length = row->decodedSeconds >= 0 ? clockSpan(row->decodedSeconds) : QString();
            f.verdict = verdict(*row);
            f.notes = row->notes.join(QStringLiteral("; "));
            f.restored = row->kind == CheckRow::Restored;
            f.answerLine = row->reportLine;
        }
        plan.totalBytes += f.size;
        plan.files << f;
    }
    const ShiftInfo &i = check.info;
    plan.externalIdentifier = check.stem;
    plan.senderDescription =
        i.parsed
            ? QStringLiteral("Смена %1, поток %2, кабинет %3, дата %4, начало %5")
                  .arg(i.shift, i.stream, i.room, i.date.toString(QStringLiteral("dd.MM.yyyy")),
                       i.start.toString(QStringLiteral("HH:mm:ss")))
            : QStringLiteral("Смена ") + check.stem;
    return plan;
}

QStringList fingerprintInLargeType(const QString &fingerprint)
{
    // Upper-case digits stand taller on paper; groups of four, spaced
    // letter by letter, are easy to follow with a finger.
    const QString digits = fingerprint.toUpper();
    QStringList lines;
    for (int line = 0; line < digits.size(); line += 16) {
        QStringList groups;
        for (int g = line; g < line + 16 && g < digits.size(); g += 4) {
            QStringList letters;
            for (const QChar c : digits.mid(g, 4))
                letters << QString(c);
            groups << letters.join(QLatin1Char(' '));
        }
        lines << QStringLiteral("    ") + groups.join(QStringLiteral("     "));
    }
    return lines;
}

QString unfinishedSheetHeading()
{
    return QStringLiteral("КОПИЯ НЕ ЗАВЕРШЕНА — НЕДЕЙСТВИТЕЛЬНА");
}

namespace {

void listFile(QStringList &s, const BagFile &f, int n)
{
    s << QStringLiteral("%1. %2").arg(n).arg(f.bagPath);
    s << QStringLiteral("   длина %1, размер %2, SHA-256 %3")
             .arg(f.length.isEmpty() ? QStringLiteral("—") : f.length)
             .arg(f.copiedSize)
             .arg(f.copiedSha256);
    if (!f.notes.isEmpty())
        s << QStringLiteral("   отметки: ") + f.notes;
    if (!f.verdict.isEmpty())
        s << QStringLiteral("   итог: ") + f.verdict;
}

} // namespace

QString handoverSheet(const BagPlan &written, const QString &bagPath, const MediumAccess &readBack,
                      const QString &fingerprint)
{
    QStringList s;
    const ShiftCheck &c = written.check;
    s << QStringLiteral("ЛИСТ СДАЧИ ЗАПИСЕЙ СМЕНЫ") << QString();
    s << written.senderDescription;
    s << QStringLiteral("Папка копии: ") + bagPath;
    s << QStringLiteral("Дата записи копии: ") +
             QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    s << QStringLiteral("Проверка копии: ") + mediumReadText(readBack) + QLatin1Char('.');
    int flagged = 0;
    for (const CheckRow &r : c.rows)
        flagged += !r.ok();
    qint64 bytes = 0;
    for (const BagFile &f : written.files)
        bytes += f.copiedSize;
    s << QStringLiteral("Ответов в отчёте: %1").arg(c.answerCount());
    s << QStringLiteral("Файлов смены в копии: %1, всего %2 байт (%3)")
             .arg(written.files.size())
             .arg(bytes)
             .arg(sizeText(bytes));
    s << QStringLiteral("Строк проверки с замечаниями: %1").arg(flagged);
    if (c.depth == CheckDepth::Listing)
        s << QStringLiteral(
            "Звук записей перед копией не проверялся; каждый файл сверен с журналом "
            "по SHA-256 при копировании.");
    s << QString();
    s << QStringLiteral("ОТПЕЧАТОК КОПИИ — SHA-256 файла manifest-sha256.txt, где записан SHA-256 "
                        "каждого файла смены.");
    s << QStringLiteral("Сверьте его с флешкой: sha256sum manifest-sha256.txt в папке копии.");
    s << QString();
    s << fingerprintInLargeType(fingerprint);
    s << QString();
    s << QStringLiteral("    ") + fingerprint;
    s << QString();
    s << QStringLiteral("Файлы (длина записи, размер в байтах, SHA-256, итог проверки):");
    int n = 0;
    for (const BagFile &f : written.files)
        if (!f.restored)
            listFile(s, f, ++n);
    bool restoredListed = false;
    for (const BagFile &f : written.files) {
        if (!f.restored)
            continue;
        if (!restoredListed)
            s << QString()
              << QStringLiteral("Ответы, восстановленные из записи смены (вырезаны из неё без "
                                "перекодирования; исходный файл ответа не изменён):");
        restoredListed = true;
        listFile(s, f, ++n);
        if (!f.answerLine.isEmpty())
            s << QStringLiteral("   ответ: ") + f.answerLine;
    }
    bool listed = false;
    for (const CheckRow &r : c.rows) {
        if ((r.kind == CheckRow::Answer && !r.exists) || !r.insideShift) {
            if (!listed)
                s << QString() << QStringLiteral("Строки без файла в копии:");
            listed = true;
            s << QStringLiteral("   ") + (r.reportLine.isEmpty() ? r.file : r.reportLine) +
                     QStringLiteral(" — ") + verdict(r);
        }
    }
    s << QString();
    s << QStringLiteral("Знаки \"*:<>?\\|% в именах файлов и точка в конце имени записаны "
                        "широкими двойниками (？ ： ＊ ＂ ＜ ＞ ＼ ｜ ％ ．). Имена, которые на "
                        "флешке совпали бы без учёта регистра букв, различены пометкой ［2］, "
                        "［3］… в конце имени. Имена, как их ввели, хранит журнал смены.");
    s << QString();
    s << QStringLiteral("Сдал:   ______________________  ______________  «___» ________ 20__ г.");
    s << QStringLiteral("        (подпись)               (Ф. И. О.)");
    s << QString();
    s << QStringLiteral("Принял: ______________________  ______________  «___» ________ 20__ г.");
    s << QStringLiteral("        (подпись)               (Ф. И. О.)");
    return s.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString notVerifiedFromStick()
{
    return QStringLiteral(
        "Копия смены записана, но ещё не проверена с флешки: эта программа не может "
        "прочитать её мимо памяти компьютера. Выньте флешку, вставьте её снова и нажмите "
        "«Проверить копию».");
}

} // namespace recording
