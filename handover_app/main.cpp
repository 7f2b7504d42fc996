/*
 * Starts either a command-line run or the window, by whether the first argument begins with a
 * dash. A mode with a fitting number of arguments goes to its run function, whose result becomes
 * the exit status; a call that fits no mode gets the help text. With no arguments the window opens
 * on the layout's recordings folder.
 */
#include "handover_app/handover_cli.h"
#include "handover_app/handover_window.h"
#include "handover_app/qt_words.h"

#include "records/disk_layout.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>

namespace {

int usage(bool asked)
{
    // Asked for, the help is the program's output; after a wrong call it
    // goes to the error stream with the wrong call's status.
    QTextStream stream(asked ? stdout : stderr);
    stream.setCodec("UTF-8");
    stream << handover::usageText();
    return asked ? handover::ExitOk : handover::ExitWrongCall;
}

} // namespace

int main(int argc, char *argv[])
{
    // Decided before any application object exists: QCoreApplication needs no display, so these
    // modes also run on a bare console.
    if (argc >= 2 && argv[1][0] == '-') {
        QCoreApplication app(argc, argv);
        // The count includes the program's name: --check with one value makes 3.
        const QStringList args = QCoreApplication::arguments();
        const QString mode = args.value(1);
        if (mode == QStringLiteral("--check") && args.size() == 3)
            return handover::runCheck(args[2]);
        if (mode == QStringLiteral("--export") && args.size() >= 4)
            return handover::runExport(args[2], args.mid(3));
        if (mode == QStringLiteral("--restore") && args.size() == 4)
            return handover::runRestore(args[2], args[3]);
        if (mode == QStringLiteral("--cut-voice") && args.size() == 4)
            return handover::runCutVoice(args[2], args[3]);
        if (mode == QStringLiteral("--verify") && args.size() >= 3)
            return handover::runVerify(args[2], args.mid(3));
        const bool help = (mode == QStringLiteral("--help") || mode == QStringLiteral("-h")) &&
                          args.size() == 2;
        return usage(help);
    }
    if (argc >= 2)
        return usage(false);
    QApplication app(argc, argv);
    handover::installQtWords(app);
    const recording::DiskLayout layout(recording::homeFolder());
    handover::HandoverWindow window(layout.recordingsFolder());
    window.show();
    return app.exec();
}
