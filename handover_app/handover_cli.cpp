#include "handover_app/handover_cli.h"

#include "handover/answer_restore.h"
#include "handover/bag_export.h"
#include "handover/shift_check.h"
#include "handover/size_text.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace handover {

namespace {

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

void printFingerprint(const QString &fingerprint)
{
    out() << QString::fromUtf8("Отпечаток копии (SHA-256 файла manifest-sha256.txt), как в "
                               "листе сдачи:\n");
    for (const QString &line : recording::fingerprintInLargeType(fingerprint))
        out() << line << '\n';
    out() << "    " << fingerprint << '\n';
}

} // namespace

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
        "  vorarezididez-handover --restore ОТЧЕТ N     ответ N, вырезанный из записи смены\n"
        "  vorarezididez-handover --help               эта справка\n"
        "\n"
        "Код выхода:\n"
        "  0  всё в порядке; у --export: копия записана и проверена с флешки, замечаний нет\n"
        "  1  неисправность: у --check есть замечания; копия не записана или не сходится с "
        "описью;\n"
        "     у --restore: ответ не восстановлен (причина выведена)\n"
        "  2  неверный вызов; у --verify: указана папка, в которой лежат копии, а не копия\n"
        "  3  копия сходится с описью, но прочитана из памяти компьютера, а не с флешки:\n"
        "     выньте флешку, вставьте снова и проверьте копию (--verify)\n"
        "  4  у --export: копия записана и проверена с флешки, но у проверки смены есть\n"
        "     замечания или файлы изменены после записи (они выведены и вошли в лист\n"
        "     сдачи); код 3 важнее кода 4\n");
}

int runCheck(const QString &reportPath)
{
    if (!reportReadable(reportPath))
        return ExitWrongCall;
    const recording::ShiftCheck check = recording::checkShift(reportPath);
    out() << recording::checkTable(check);
    out().flush();
    return check.allOk() ? ExitOk : ExitFault;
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
        changedFiles |= !r.changedAfterRecording.isEmpty();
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
        if (!r.done)
            status = ExitFault;
        else if (!r.verified && status == ExitOk)
            status = ExitNotFromStick;
    }
    if (status == ExitOk && (!check.allOk() || changedFiles))
        status = ExitRemarks;
    return status;
}

int runRestore(const QString &reportPath, const QString &number)
{
    if (!reportReadable(reportPath))
        return ExitWrongCall;
    bool ok = false;
    const int n = number.toInt(&ok);
    if (!ok || n <= 0) {
        err() << QString::fromUtf8("Номер ответа — число из строки отчёта, например 3: ")
              << number << '\n';
        err().flush();
        return ExitWrongCall;
    }
    const recording::RestoreResult r = recording::restoreAnswer(reportPath, n);
    (r.done ? out() : err()) << r.message << '\n';
    if (!r.detail.isEmpty())
        (r.done ? out() : err()) << r.detail << '\n';
    out().flush();
    err().flush();
    return r.done ? ExitOk : ExitFault;
}

int runVerify(const QString &bagPath)
{
    const QStringList bags = recording::bagsInFolder(bagPath);
    if (!bags.isEmpty()) {
        err() << QString::fromUtf8("Это не копия смены, а папка, в которой лежат копии. "
                                   "Проверьте каждую из них. Копии здесь:\n");
        for (const QString &b : bags)
            err() << "  " << QDir(bagPath).filePath(b) << '\n';
        err().flush();
        return ExitWrongCall;
    }
    const recording::VerifyResult v = recording::verifyBag(bagPath);
    for (const QString &n : v.notes)
        err() << n << '\n';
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

} // namespace handover
