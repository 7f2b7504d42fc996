#include "handover_app/handover_cli.h"

#include "handover/bag_export.h"
#include "handover/shift_check.h"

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

} // namespace

int runCheck(const QString &reportPath)
{
    if (!reportReadable(reportPath))
        return 2;
    const recording::ShiftCheck check = recording::checkShift(reportPath);
    out() << recording::checkTable(check);
    out().flush();
    return check.allOk() ? 0 : 1;
}

int runExport(const QString &reportPath, const QStringList &targets)
{
    if (!reportReadable(reportPath))
        return 2;
    // The copy hashes every file as it reads it: the check before it only
    // lists the files (`--check` decodes them all).
    const recording::ShiftCheck check =
        recording::checkShift(reportPath, {}, nullptr, recording::CheckDepth::Listing);
    int flagged = 0;
    for (const recording::CheckRow &row : check.rows)
        if (!row.ok()) {
            ++flagged;
            err() << QString::fromUtf8("Замечание: ")
                  << (row.file.isEmpty() ? row.reportLine : row.file) << QString::fromUtf8(": ")
                  << recording::verdict(row) << '\n';
        }
    const recording::BagPlan plan = recording::planBag(check);
    int status = 0;
    for (const QString &target : targets) {
        const recording::BagResult r = recording::writeBag(plan, target);
        if (r.done && !r.verified)
            out() << notVerifiedText(r.bagPath) << '\n' << r.detail << '\n';
        else
            (r.done ? out() : err()) << r.message << '\n' << r.detail << '\n';
        if (r.done)
            out() << QString::fromUtf8("Лист сдачи: ") << r.bagPath << '/' << recording::sheetName()
                  << '\n';
        out().flush();
        err().flush();
        if (!r.done)
            status = 1;
        else if (!r.verified && status == 0)
            status = 3;
    }
    if (flagged > 0) {
        err() << QString::fromUtf8("Строк проверки с замечаниями: ") << flagged
              << QString::fromUtf8(" (они перечислены в листе сдачи).\n");
        err().flush();
    }
    return status;
}

int runVerify(const QString &bagPath)
{
    const recording::VerifyResult v = recording::verifyBag(bagPath);
    for (const QString &n : v.notes)
        err() << n << '\n';
    if (v.ok && !v.medium.fromMedium()) {
        out() << QString::fromUtf8("Копия сходится с описью, но прочитана из памяти компьютера, "
                                   "а не с флешки. Выньте флешку, вставьте её снова и проверьте "
                                   "копию ещё раз.\n")
              << QString::fromUtf8("Проверка: ") << recording::mediumReadText(v.medium) << ".\n";
        out().flush();
        return 3;
    }
    if (!v.ok) {
        err() << QString::fromUtf8("Копия не сходится с описью: сдавать её нельзя. Запишите копию "
                                   "заново на исправный носитель. Замечаний: ")
              << v.problems.size() << QString::fromUtf8(".\n");
        for (const QString &p : v.problems)
            err() << p << '\n';
        err().flush();
        return 1;
    }
    out() << QString::fromUtf8("Копия в порядке: файлов ") << v.files
          << QString::fromUtf8(", байт ") << v.bytes << QString::fromUtf8(".\n")
          << QString::fromUtf8("Проверка: ") << recording::mediumReadText(v.medium) << ".\n";
    out().flush();
    return 0;
}

} // namespace handover
