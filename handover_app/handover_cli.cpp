/*
 * Carries out the hand-over's command-line calls: it checks a shift, exports it, cuts pieces out
 * of its recording and verifies copies. Each call validates its arguments first and returns
 * ExitWrongCall before any work is done, then lets the recording functions do the work and turns
 * their result into text and an exit status. Results go to standard output and faults and remarks
 * to standard error, through two shared buffered streams. Where several statuses could apply, the
 * order of the tests decides which one the caller sees.
 */
#include "handover_app/handover_cli.h"

#include "handover/answer_restore.h"
#include "handover/bag_export.h"
#include "handover/bag_verify.h"
#include "handover/copies_check.h"
#include "handover/shift_check.h"
#include "handover/size_text.h"
#include "handover/voice_cut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTime>

#include <cstdio>

namespace handover {

namespace {

// One stream for the whole program, set to UTF-8 whatever the locale is. It buffers, so text
// reaches a pipe or terminal only at a flush; the calls flush at the points where the order
// against standard error matters.
QTextStream &out()
{
    static QTextStream s(stdout);
    s.setCodec("UTF-8");
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    s.setCodec("UTF-8");
    return s;
}

bool reportReadable(const QString &reportPath)
{
    const QFileInfo info(reportPath);
    // Besides being a readable file, the path must yield a stem from stemOfReport(); another text
    // file is turned away here, before a check is begun on it.
    if (info.isFile() && info.isReadable() && !recording::stemOfReport(reportPath).isEmpty())
        return true;
    err() << QString::fromUtf8("Отчёт смены не найден или не читается: ") << reportPath << '\n'
          << QString::fromUtf8("Укажите файл ОТЧЕТ-….txt из папки ТАЛВО.\n");
    err().flush();
    return false;
}

// A copy compared through memory, not read from the stick: the stick has to
// be put in anew before a verification can read it.
QString notVerifiedText(const QString &bag)
{
    return QString::fromUtf8("Копия смены записана, но ещё не проверена с флешки: эта программа "
                             "не может прочитать её мимо памяти компьютера. Выньте флешку, "
                             "вставьте её снова и проверьте копию: vorarezididez-handover "
                             "--verify ") +
           bag;
}

// Prints a line for each row that is not ok, then their count. A row without a file is named by
// its line in the report instead. With nothing flagged nothing is printed, so the note that the
// sound was not checked appears only together with remarks.
void printRemarks(const recording::ShiftCheck &check)
{
    int flagged = 0;
    for (const recording::CheckRow &row : check.rows)
        if (!row.ok()) {
            ++flagged;
            err() << QString::fromUtf8("Замечание: ")
                  << (row.file.isEmpty() ? row.reportLine : row.file) << QString::fromUtf8(": ")
                  << recording::verdict(row) << '\n';
        }
    if (flagged > 0)
        err() << QString::fromUtf8("Строк проверки с замечаниями: ") << flagged
              << QString::fromUtf8(". Они войдут в лист сдачи. Звук записей перед копией не "
                                   "проверялся: его проверяет vorarezididez-handover --check.\n");
    err().flush();
}

// Common ending of runRestore() and runCutVoice(): r.done chooses both the stream and the status,
// so a script finds the reason for a failure on standard error along with status 1.
int printRestored(const recording::RestoreResult &r)
{
    (r.done ? out() : err()) << r.message << '\n';
    if (!r.detail.isEmpty())
        (r.done ? out() : err()) << r.detail << '\n';
    out().flush();
    err().flush();
    return r.done ? ExitOk : ExitFault;
}

void printFingerprint(const QString &fingerprint)
{
    out() << QString::fromUtf8("Отпечаток копии (SHA-256 файла manifest-sha256.txt), как в "
                               "листе сдачи:\n");
    // The large type is for comparing by eye with the paper; the plain line after it can be copied
    // or searched for.
    for (const QString &line : recording::fingerprintInLargeType(fingerprint))
        out() << line << '\n';
    out() << "    " << fingerprint << '\n';
}

} // namespace

// Also printed to standard error by runVerify() when its options cannot be parsed. The statuses
// described here must stay in step with ExitStatus and with the order of tests in the run
// functions.
QString usageText()
{
    return QString::fromUtf8(
        "Сдача записей смены.\n"
        "  vorarezididez-handover                      окно сдачи\n"
        "  vorarezididez-handover --check ОТЧЕТ         таблица проверки смены\n"
        "  vorarezididez-handover --export ОТЧЕТ КУДА…  копия смены (BagIt) и её проверка;\n"
        "                                              копия, после которой смена изменилась,\n"
        "                                              заменяется новой\n"
        "  vorarezididez-handover --verify КОПИЯ        проверка копии по её описи\n"
        "  vorarezididez-handover --verify ПАПКА [--table ФАЙЛ.csv] [--summary ФАЙЛ.txt] [--json]\n"
        "                                              проверка всех копий в папке (флешка,\n"
        "                                              архив флешек): строка на копию, таблица\n"
        "                                              для LibreOffice и Excel, «СВОДКА НОСИТЕЛЯ»\n"
        "                                              для печати; --json: объект JSON на копию\n"
        "  vorarezididez-handover --restore ОТЧЕТ N     ответ N, вырезанный из записи смены\n"
        "  vorarezididez-handover --cut-voice ОТЧЕТ ЧЧ:ММ:СС  голос без записи ответа с этого\n"
        "                                              времени, вырезанный из записи смены\n"
        "  vorarezididez-handover --help               эта справка\n"
        "\n"
        "Код выхода:\n"
        "  0  всё в порядке; у --export: копия записана и проверена с флешки, замечаний нет\n"
        "  1  неисправность: у --check есть замечания; копия не записана или не сходится с "
        "описью;\n"
        "     у --restore и --cut-voice: файл не вырезан (причина выведена)\n"
        "  2  неверный вызов; у --verify: в указанной папке нет ни одной копии\n"
        "  3  копия сходится с описью, но прочитана из памяти компьютера, а не с флешки:\n"
        "     выньте флешку, вставьте снова и проверьте копию (--verify)\n"
        "  4  у --export: копия записана и проверена с флешки, но у проверки смены есть\n"
        "     замечания, записи, которые надо прослушать, или файлы изменены после записи\n"
        "     (они выведены и вошли в лист сдачи); код 3 важнее кода 4\n"
        "  5  у --check: неисправностей нет, но станция заметила во время записи то, что\n"
        "     надо прослушать (строки «прослушать»)\n"
        "  6  у --verify папки с копиями: хотя бы одна копия не в порядке (она названа)\n");
}

int runCheck(const QString &reportPath)
{
    if (!reportReadable(reportPath))
        return ExitWrongCall;
    const recording::ShiftCheck check = recording::checkShift(reportPath);
    out() << recording::checkTable(check);
    out().flush();
    // A fault outranks rows to listen to: a shift that has both returns 1, and 5 is left for one
    // whose only findings are to be listened to.
    if (!check.allOk())
        return ExitFault;
    return check.toListen() > 0 ? ExitListen : ExitOk;
}

int runExport(const QString &reportPath, const QStringList &targets)
{
    if (!reportReadable(reportPath))
        return ExitWrongCall;
    // The copy hashes every file as it reads it: the check before it only
    // lists the files (`--check` decodes them all).
    const recording::ShiftCheck check =
        recording::checkShift(reportPath, {}, nullptr, recording::CheckDepth::Listing);
    printRemarks(check);
    // The plan is made once and used for each target, so the folders named in one call receive the
    // same shift as it was listed at this moment.
    const recording::BagPlan plan = recording::planBag(check);
    int status = ExitOk;
    bool changedFiles = false;
    for (const QString &target : targets) {
        // A copy the shift has changed since (an answer restored) is
        // replaced by a new one; one that holds the shift as it is stays.
        const recording::BagResult r =
            recording::writeBag(plan, target, {}, nullptr, recording::FinishedCopy::BringUpToDate);
        for (const QString &file : r.changedAfterRecording)
            err() << QString::fromUtf8("Замечание: ") << file
                  << QString::fromUtf8(": изменён после записи; скопирован как есть, в листе "
                                       "сдачи оба SHA-256\n");
        // Gathered over the targets: one copy with a file changed after recording is enough to
        // turn a final 0 into 4.
        changedFiles |= !r.changedAfterRecording.isEmpty();
        // A copy written but not read back from the medium gets its own text instead of r.message,
        // telling the user to put the stick in again. It still counts as written, so the sheet and
        // the fingerprint are printed below.
        if (r.done && !r.verified)
            out() << notVerifiedText(r.bagPath) << '\n' << r.detail << '\n';
        else
            (r.done ? out() : err()) << r.message << '\n' << r.detail << '\n';
        if (r.done) {
            out() << QString::fromUtf8("Лист сдачи: ") << r.bagPath << '/'
                  << recording::sheetName() << '\n';
            printFingerprint(r.fingerprint);
        }
        out().flush();
        err().flush();
        // A failed target sets 1 whatever came before, while 3 is set only over 0. Targets that
        // end as unverified then failed give 1, and so do failed then unverified. The loop goes on
        // after a failure, so the remaining targets still get their copies.
        if (!r.done)
            status = ExitFault;
        else if (!r.verified && status == ExitOk)
            status = ExitNotFromStick;
    }
    // Remarks are looked at last and only while the status is still 0, which is why 1 and 3
    // outrank 4.
    if (status == ExitOk && (!check.allOk() || check.toListen() > 0 || changedFiles))
        status = ExitRemarks;
    return status;
}

int runRestore(const QString &reportPath, const QString &number)
{
    if (!reportReadable(reportPath))
        return ExitWrongCall;
    bool ok = false;
    const int n = number.toInt(&ok);
    // toInt() refuses text such as "3a" or an empty string and leaves ok false; zero and negative
    // numbers parse, so they need the second test.
    if (!ok || n <= 0) {
        err() << QString::fromUtf8("Номер ответа — число из строки отчёта, например 3: ")
              << number << '\n';
        err().flush();
        return ExitWrongCall;
    }
    return printRestored(recording::restoreAnswer(reportPath, n));
}

int runCutVoice(const QString &reportPath, const QString &from)
{
    if (!reportReadable(reportPath))
        return ExitWrongCall;
    // Only the form is tested here: "10:42" without seconds and "25:00:00" are refused. Whether a
    // voice was heard at that time is left to cutUnrecordedVoice(), whose failure ends in status
    // 1, not 2.
    if (!QTime::fromString(from, QStringLiteral("HH:mm:ss")).isValid()) {
        err() << QString::fromUtf8("Время — начало голоса по часам, как в таблице проверки, "
                                   "например 10:42:05: ")
              << from << '\n';
        err().flush();
        return ExitWrongCall;
    }
    return printRestored(recording::cutUnrecordedVoice(reportPath, from));
}

namespace {

// --verify of one copy, said at length: what differs, how it was read, the
// fingerprint to compare with the sheet.
int verifyOneCopy(const QString &bagPath)
{
    const recording::VerifyResult v = recording::verifyBag(bagPath);
    // Notes are printed before the outcome is looked at, so they appear for a good copy as well as
    // for a bad one.
    for (const QString &n : v.notes)
        err() << n << '\n';
    // Must come before the success text: a match read through memory says nothing yet about the
    // stick, so it ends with 3 and prints no fingerprint.
    if (v.ok && !v.medium.fromMedium()) {
        out() << QString::fromUtf8("Копия сходится с описью, но прочитана из памяти компьютера, "
                                   "а не с флешки. Выньте флешку, вставьте её снова и проверьте "
                                   "копию ещё раз.\n")
              << QString::fromUtf8("Проверка: ") << recording::mediumReadText(v.medium) << ".\n";
        out().flush();
        return ExitNotFromStick;
    }
    if (!v.ok) {
        err() << QString::fromUtf8("Копия не сходится с описью: сдавать её нельзя. Запишите копию "
                                   "заново на исправный носитель. Замечаний: ")
              << v.problems.size() << QString::fromUtf8(".\n");
        for (const QString &p : v.problems)
            err() << p << '\n';
        err().flush();
        return ExitFault;
    }
    // Reached only when the copy matches and was read from the medium. The size appears twice,
    // rounded for reading and in exact bytes for comparing.
    out() << QString::fromUtf8("Копия в порядке: ")
          << recording::copyFigures(v.payloadFiles, v.payloadBytes)
          << QString::fromUtf8(" (байт: ") << v.payloadBytes << QString::fromUtf8(").\n")
          << QString::fromUtf8("Проверка: ") << recording::mediumReadText(v.medium) << ".\n";
    // The paper's fingerprint, to be compared with this one.
    const QString fingerprint =
        recording::sha256OfFile(QDir(bagPath).filePath(QStringLiteral("manifest-sha256.txt")));
    if (!fingerprint.isEmpty())
        printFingerprint(fingerprint);
    out().flush();
    return ExitOk;
}

struct VerifyOptions {
    QString table;   // --table FILE: the CSV for a spreadsheet
    QString summary; // --summary FILE: the printable "СВОДКА НОСИТЕЛЯ"
    bool json = false;
    // True when no option was given. runVerify() uses it to choose between the long report on one
    // copy and the line per copy.
    bool plain() const { return table.isEmpty() && summary.isEmpty() && !json; }
};

// Reads the options from left to right into *o. An option that takes a file consumes the next
// argument through ++i, so "--table" as the last word fails, as does an unknown word. On failure
// *o may already be partly filled, and the caller must not use it. An option given twice keeps its
// last value.
bool parseVerifyOptions(const QStringList &args, VerifyOptions *o)
{
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--json"))
            o->json = true;
        else if (args[i] == QStringLiteral("--table") && i + 1 < args.size())
            o->table = args[++i];
        else if (args[i] == QStringLiteral("--summary") && i + 1 < args.size())
            o->summary = args[++i];
        else
            return false;
    }
    return true;
}

// A file written as the copies finish; false, said, when it cannot be made.
bool openOutput(QFile &file, const QString &path)
{
    file.setFileName(path);
    // An empty path means the output was not asked for: that counts as success and leaves the file
    // closed. From here on isOpen() tells verifyCopies() whether to write to it.
    if (path.isEmpty() || file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    err() << QString::fromUtf8("Не удалось создать файл ") << path << ": " << file.errorString()
          << '\n';
    err().flush();
    return false;
}

// --verify of every copy below a folder: a line per copy as it finishes,
// the totals, and, where asked, the table and the summary page.
int verifyCopies(const QString &root, const VerifyOptions &o)
{
    if (!QFileInfo(root).isDir()) {
        err() << QString::fromUtf8("Папка не найдена: ") << root << '\n';
        err().flush();
        return ExitWrongCall;
    }
    QFile table, summary;
    // Both outputs are opened before the first copy is read, so a wrong path is reported at once
    // and not after a long check.
    if (!openOutput(table, o.table) || !openOutput(summary, o.summary))
        return ExitWrongCall;
    if (table.isOpen())
        table.write(recording::copiesTableHeading());
    if (summary.isOpen())
        summary.write(recording::copiesSummaryHead(QFileInfo(root).absoluteFilePath()).toUtf8());
    int number = 0;
    const recording::CopiesTotals totals = recording::checkCopies(
        root, recording::readersFor(root), [&](const recording::CopyVerdict &v) {
            if (o.json)
                out() << QString::fromUtf8(recording::copyJson(v)) << '\n';
            else
                out() << recording::copyLine(v) << '\n';
            // Flushed per copy, because reading one can take long and whoever reads the output
            // should see each result as it comes.
            out().flush();
            if (table.isOpen())
                table.write(recording::copiesTableRow(v));
            if (summary.isOpen())
                summary.write(recording::copiesSummaryEntry(++number, v).toUtf8());
        });
    // The outputs hold only their headings at this point, so they are deleted. remove() closes an
    // open file first; for an output that was not asked for there is no name and nothing to
    // delete.
    if (totals.copies == 0) {
        table.remove();
        summary.remove();
        err() << QString::fromUtf8("В папке нет ни одной копии смены (папки с bagit.txt): ")
              << root << QString::fromUtf8("\nУкажите флешку или папку, куда записывали копии.\n");
        err().flush();
        return ExitWrongCall;
    }
    if (summary.isOpen())
        summary.write(recording::copiesSummaryFoot(totals).toUtf8());
    // With --json the output holds only the copies' objects.
    (o.json ? err() : out()) << recording::copiesTotalsText(totals) << '\n';
    (o.json ? err() : out()).flush();
    // Written data may still sit in the file's buffer, and a full disk may show only when it is
    // flushed. The flush therefore comes before the status is chosen.
    const bool written = (!table.isOpen() || table.flush()) && (!summary.isOpen() || summary.flush());
    // The state of the copies outranks trouble with the output files, and that outranks a reading
    // through memory. With one broken copy and a table that could not be written the status is 6;
    // with whole copies and the same table it is 1.
    if (totals.notWhole > 0)
        return ExitSomeCopiesNotWhole;
    if (!written)
        return ExitFault;
    return totals.throughMemory > 0 ? ExitNotFromStick : ExitOk;
}

} // namespace

int runVerify(const QString &path, const QStringList &options)
{
    VerifyOptions o;
    if (!parseVerifyOptions(options, &o)) {
        err() << usageText();
        err().flush();
        return ExitWrongCall;
    }
    // A single copy given together with options also goes to verifyCopies(), since only that path
    // writes the table, the summary and the JSON.
    if (recording::looksLikeCopy(path) && o.plain())
        return verifyOneCopy(path);
    return verifyCopies(path, o);
}

} // namespace handover
