#include "handover_app/handover_cli.h"
#include "handover_app/handover_window.h"

#include "records/disk_layout.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    QTextStream err(stderr);
    err.setCodec("UTF-8");
    err << QString::fromUtf8(
        "Сдача записей смены.\n"
        "  vorarezididez-handover                      окно сдачи\n"
        "  vorarezididez-handover --check ОТЧЕТ         таблица проверки смены\n"
        "  vorarezididez-handover --export ОТЧЕТ КУДА…  копия смены (BagIt) и её проверка\n"
        "  vorarezididez-handover --verify КОПИЯ        проверка копии по её описи\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && argv[1][0] == '-') {
        QCoreApplication app(argc, argv);
        const QStringList args = QCoreApplication::arguments();
        const QString mode = args.value(1);
        if (mode == QStringLiteral("--check") && args.size() == 3)
            return handover::runCheck(args[2]);
        if (mode == QStringLiteral("--export") && args.size() >= 4)
            return handover::runExport(args[2], args.mid(3));
        if (mode == QStringLiteral("--verify") && args.size() == 3)
            return handover::runVerify(args[2]);
        return usage();
    }
    if (argc >= 2)
        return usage();
    QApplication app(argc, argv);
    const recording::DiskLayout layout(recording::homeFolder());
    handover::HandoverWindow window(layout.recordingsFolder());
    window.show();
    return app.exec();
}
