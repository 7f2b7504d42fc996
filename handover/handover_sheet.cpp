// The printable hand-over sheet of a copy. It is built section by section,
// top to bottom; each section is a function of the copy as written, and a
// new one is one more function and one more line in handoverSheet().
#include "handover/bag_export.h"

#include "handover/noticed_rows.h"
#include "handover/size_text.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace recording {

namespace {

// What every section may draw on.
struct SheetFacts {
    // References to the arguments of handoverSheet(): the struct is valid only during that call.
    // It is filled by position there, so the order of the fields matters.
    const BagPlan &written;
    const QString &bagPath;
    const MediumAccess &readBack;
    const QString &fingerprint;
};

// Each true counts as 1. The heading and changedSection() both rely on this number, so the count
// at the top and the presence of the list below agree.
int changedFiles(const BagPlan &written)
{
    int n = 0;
    for (const BagFile &f : written.files)
        n += f.changedAfterRecording();
    return n;
}

// Where the copy lies, as the receiving end can find it: its folder on the
// medium, and the medium by its label and size; never the sender's own
// folders or the device's node.
QString copyPlace(const QString &bagPath, const MediumAccess &medium)
{
    // Without a mount point or a title there is nothing to name the medium by, and the bare folder
    // name is given rather than the full local path.
    if (medium.mountPoint.isEmpty() || medium.title.isEmpty())
        return QFileInfo(bagPath).fileName();
    const QString inside = QDir(medium.mountPoint).relativeFilePath(bagPath);
    // Both values go in with one arg() call, so a percent sign with a digit in a folder name is
    // not taken for a placeholder. A copy in "shifts/a" under the mount point is shown as
    // «shifts/a» followed by the medium's title.
    return QStringLiteral("«%1» на носителе «%2»").arg(inside, medium.title);
}

// The summary a reader sees first. Its counts come from two sources: rows of the check, which may
// have no file in the copy, and files of the plan. The numbers of answers and files therefore need
// not be equal.
void headingSection(QStringList &s, const SheetFacts &k)
{
    const ShiftCheck &c = k.written.check;
    s << QStringLiteral("ЛИСТ СДАЧИ ЗАПИСЕЙ СМЕНЫ") << QString();
    s << k.written.senderDescription;
    s << QStringLiteral("Папка копии: ") + copyPlace(k.bagPath, k.readBack);
    s << QStringLiteral("Дата записи копии: ") +
             QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    // mediumReadText() ends without a full stop, which is added here.
    s << QStringLiteral("Проверка копии: ") + mediumReadText(k.readBack) + QLatin1Char('.');
    int flagged = 0;
    for (const CheckRow &r : c.rows)
        flagged += !r.ok();
    // Sums the sizes as copied, the same figures listFile() prints, so the total can be added up
    // from the list. 64 bits are needed, as a shift may pass 2 GB.
    qint64 bytes = 0;
    for (const BagFile &f : k.written.files)
        bytes += f.copiedSize;
    s << QStringLiteral("Ответов в отчёте: %1").arg(c.answerCount());
    s << QStringLiteral("Файлов смены в копии: %1, всего %2 байт (%3)")
             .arg(k.written.files.size())
             .arg(bytes)
             .arg(sizeText(bytes));
    s << QStringLiteral("Строк проверки с замечаниями: %1").arg(flagged);
    s << QStringLiteral("Строк, которые надо прослушать: %1").arg(c.toListen());
    if (const int changed = changedFiles(k.written))
        s << QStringLiteral("Файлов, изменённых после записи: %1 (скопированы как есть, "
                            "см. ниже)")
                 .arg(changed);
    // At this depth the recordings were not decoded before copying, and the sheet has to say so,
    // or a lack of remarks would read as a check of the sound.
    if (c.depth == CheckDepth::Listing)
        s << QStringLiteral(
            "Звук записей перед копией не проверялся; каждый файл сверен с журналом "
            "по SHA-256 при копировании.");
}

// What the station noticed while it recorded, in words for a reader who
// never saw it.
void noticedSection(QStringList &s, const SheetFacts &k)
{
    // The lines are gathered before anything is written, so a shift with nothing noticed gets no
    // empty heading.
    const QStringList noticed = noticedSheetLines(k.written.check);
    if (noticed.isEmpty())
        return;
    s << QString()
      << QStringLiteral("Что станция заметила во время записи (время по часам и от начала файла, "
                        "запись, что случилось и что станция сказала оператору; эти места "
                        "записей надо прослушать):")
      << noticed;
}

// Written only for a copy that replaces another. The wording covers both outcomes of retireCopy():
// the old folder removed, or left behind with "-ЗАМЕНЕНА" in its name. If that suffix changes,
// this text must change with it.
void replacedSection(QStringList &s, const SheetFacts &k)
{
    const ReplacedCopy &old = k.written.replaces;
    if (!old.any())
        return;
    s << QString();
    s << QStringLiteral("ЭТА КОПИЯ ЗАМЕНЯЕТ прежнюю копию этой смены на том же носителе: папка "
                        "%1, записана %2, отпечаток")
             .arg(old.folder, old.date.isEmpty() ? QStringLiteral("—") : old.date);
    s << QStringLiteral("    ") + old.fingerprint;
    s << QStringLiteral("Смена изменилась после той копии, и сдавать её нельзя: как только эта "
                        "копия проверена, прежняя удаляется с носителя (а где удалить её не "
                        "удалось, к имени её папки добавлено «-ЗАМЕНЕНА»). В смене с тех пор:");
    // These are the lines of changesSinceCopy(), one for each file added, changed or gone.
    for (const QString &change : old.changes)
        s << QStringLiteral("   ") + change;
}

// Gives the fingerprint twice: spaced in large type for reading from paper, and unbroken as passed
// in, for comparing with what sha256sum prints. Nothing is hashed here; the caller supplies the
// value.
void fingerprintSection(QStringList &s, const SheetFacts &k)
{
    s << QString();
    s << QStringLiteral("ОТПЕЧАТОК КОПИИ — SHA-256 файла manifest-sha256.txt, где записан SHA-256 "
                        "каждого файла смены.");
    s << QStringLiteral("Сверьте его с флешкой: sha256sum manifest-sha256.txt в папке копии.");
    s << QString();
    s << fingerprintInLargeType(k.fingerprint);
    s << QString();
    s << QStringLiteral("    ") + k.fingerprint;
}

void listFile(QStringList &s, const BagFile &f, int n)
{
    // The path is put in last, so that a percent sign in it cannot be mistaken for a later
    // placeholder.
    s << QStringLiteral("%1. %2").arg(n).arg(f.bagPath);
    s << QStringLiteral("   длина %1, размер %2, SHA-256 %3")
             .arg(f.length.isEmpty() ? QStringLiteral("—") : f.length)
             .arg(f.copiedSize)
             .arg(f.copiedSha256);
    // Lets the reader hold the journal's hash against the copied one in the line above.
    if (f.changedAfterRecording())
        s << QStringLiteral("   изменён после записи: станция записала его с SHA-256 ") +
                 f.recordedSha256;
    if (!f.notes.isEmpty())
        s << QStringLiteral("   отметки: ") + f.notes;
    if (!f.verdict.isEmpty())
        s << QStringLiteral("   итог: ") + f.verdict;
}

// The files, the answers restored after the others; `n` counts on.
void filesSection(QStringList &s, const SheetFacts &k)
{
    s << QString();
    s << QStringLiteral("Файлы (длина записи, размер в байтах, SHA-256, итог проверки):");
    // One number runs through both passes. With the files A, restored R and B, in that order, the
    // sheet lists 1 A, 2 B, 3 R.
    int n = 0;
    for (const BagFile &f : k.written.files)
        if (!f.restored)
            listFile(s, f, ++n);
    // The heading is written before the first restored file, and not at all when there is none.
    bool restoredListed = false;
    for (const BagFile &f : k.written.files) {
        if (!f.restored)
            continue;
        if (!restoredListed)
            s << QString()
              << QStringLiteral("Ответы, восстановленные из записи смены (вырезаны из неё без "
                                "перекодирования; файл ответа восстановление не трогает):");
        restoredListed = true;
        listFile(s, f, ++n);
        if (!f.answerLine.isEmpty())
            s << QStringLiteral("   ответ: ") + f.answerLine;
    }
}

// Pairs the two files by their answer line. An empty line matches nothing; otherwise a changed
// file without an answer would be paired with a restored one that lacks its line too. The first
// match wins. The pointer leads into `written.files` and is null when there is no match.
const BagFile *restoredFor(const BagPlan &written, const BagFile &changed)
{
    for (const BagFile &f : written.files)
        if (f.restored && !changed.answerLine.isEmpty() && f.answerLine == changed.answerLine)
            return &f;
    return nullptr;
}

// Each file changed after recording once more, with both hashes side by
// side and the file restored for its answer, if any: the receiving side
// sees at once which bytes the station wrote and which were found.
void changedSection(QStringList &s, const SheetFacts &k)
{
    if (changedFiles(k.written) == 0)
        return;
    s << QString();
    s << QStringLiteral("ФАЙЛЫ, ИЗМЕНЁННЫЕ ПОСЛЕ ЗАПИСИ: это не те байты, что записала станция. "
                        "Они скопированы как есть.");
    for (const BagFile &f : k.written.files) {
        if (!f.changedAfterRecording())
            continue;
        s << QStringLiteral("   ") + f.bagPath;
        // The labels are padded to equal width, so that in a fixed-width font the two hashes stand
        // one under the other and differences show.
        s << QStringLiteral("      SHA-256 при записи (журнал): ") + f.recordedSha256;
        s << QStringLiteral("      SHA-256 в копии (найден):    ") + f.copiedSha256;
        const BagFile *restored = restoredFor(k.written, f);
        s << (restored ? QStringLiteral("      восстановлен из записи смены: ") + restored->bagPath
                       : QStringLiteral("      из записи смены не восстановлен"));
    }
}

void missingRowsSection(QStringList &s, const SheetFacts &k)
{
    bool listed = false;
    for (const CheckRow &r : k.written.check.rows) {
        // Takes answers whose file is gone and rows of any kind outside the shift, among them
        // those classFolderReadable() turned away for a linked class folder. A missing file of
        // another kind is not listed here unless its row is outside the shift.
        if ((r.kind == CheckRow::Answer && !r.exists) || !r.insideShift) {
            if (!listed)
                s << QString() << QStringLiteral("Строки без файла в копии:");
            listed = true;
            // A row with no report line is named by its file instead.
            s << QStringLiteral("   ") + (r.reportLine.isEmpty() ? r.file : r.reportLine) +
                     QStringLiteral(" — ") + verdict(r);
        }
    }
}

// The same on each sheet, so the facts go unused. It puts the naming rule of the copy into words
// and has to be kept in step with that rule.
void namesSection(QStringList &s, const SheetFacts &)
{
    s << QString();
    s << QStringLiteral("Знаки \"*:<>?\\|% в именах файлов и точка в конце имени записаны "
                        "широкими двойниками (？ ： ＊ ＂ ＜ ＞ ＼ ｜ ％ ．). Имена, которые на "
                        "флешке совпали бы без учёта регистра букв, различены пометкой ［2］, "
                        "［3］… в конце имени. Имена, как их ввели, хранит журнал смены.");
}

void signaturesSection(QStringList &s, const SheetFacts &)
{
    s << QString();
    s << QStringLiteral("Сдал:   ______________________  ______________  «___» ________ 20__ г.");
    s << QStringLiteral("        (подпись)               (Ф. И. О.)");
    s << QString();
    s << QStringLiteral("Принял: ______________________  ______________  «___» ________ 20__ г.");
    s << QStringLiteral("        (подпись)               (Ф. И. О.)");
}

} // namespace

QString sheetName()
{
    return QStringLiteral("ЛИСТ-СДАЧИ.txt");
}

// Sixteen digits go on a line. The 64 digits of a SHA-256 give four lines of four groups, and
// "ab12cd34" begins as "A B 1 2     C D 3 4". A shorter text ends in a shorter line, and an empty
// one gives no lines.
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

// The order of the calls is the order on paper. Sections with nothing to report add no lines, and
// each section after the heading brings its own blank line before it, so one can be moved or left
// out without touching the others.
QString handoverSheet(const BagPlan &written, const QString &bagPath, const MediumAccess &readBack,
                      const QString &fingerprint)
{
    const SheetFacts facts{written, bagPath, readBack, fingerprint};
    QStringList s;
    headingSection(s, facts);
    replacedSection(s, facts);
    fingerprintSection(s, facts);
    filesSection(s, facts);
    changedSection(s, facts);
    noticedSection(s, facts);
    missingRowsSection(s, facts);
    namesSection(s, facts);
    signaturesSection(s, facts);
    return s.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The advice works through insertionKey(): a stick put in again gets a new key, so
// prepareMediumRead() no longer finds the earlier read in its note.
QString notVerifiedFromStick()
{
    return QStringLiteral(
        "Копия смены записана, но ещё не проверена с флешки: эта программа не может "
        "прочитать её мимо памяти компьютера. Выньте флешку, вставьте её снова и нажмите "
        "«Проверить копию».");
}

} // namespace recording
