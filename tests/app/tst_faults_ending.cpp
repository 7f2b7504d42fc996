// A station ended in every way that is not a close by the operator: the
// recordings are finished and reported.
#include "app/fault_support.h"

#include <QtTest>

#include <csignal>

using namespace testsupport;

namespace {

// An X server of the test's own, for a station on the real xcb platform.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24")});
        QByteArray said;
        while (!said.contains('\n') && m_server.waitForReadyRead(10000))
            said += m_server.readAllStandardOutput();
        m_display = said.trimmed();
    }
    ~PrivateDisplay() { end(); }
    QByteArray name() const { return m_display.isEmpty() ? QByteArray() : ":" + m_display; }
    void end()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(10000);
        }
    }

private:
    QProcess m_server;
    QByteArray m_display;
};

} // namespace

class TestEndingFaults : public QObject
{
    Q_OBJECT

private slots:
    void endsWithoutClose_data();
    void endsWithoutClose();
    void signalDuringStartup();
};

void TestEndingFaults::endsWithoutClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("display lost") << "display";
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGHUP") << "SIGHUP";
    QTest::newRow("qFatal") << "FATAL";
    QTest::newRow("exit() in a library") << "EXIT";
}

void TestEndingFaults::endsWithoutClose()
{
    // The station on a real X server, a shift and an answer running, ended
    // in every way that is not a close by the operator.
    QFETCH(QString, how);
    TempHome home;
    PrivateDisplay display;
    QVERIFY(!display.name().isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.name()));
    QProcess child;
    QVERIFY(startStationChild(child, QStringLiteral("--station-child"), "ANSWERING", env));
    const QString answer = answerFiles(home).last();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(answer).size() >= 2 * kSecondOfSound, 20000);

    if (how == QLatin1String("display"))
        display.end();
    else if (how == QLatin1String("SIGTERM"))
        ::kill(pid_t(child.processId()), SIGTERM);
    else if (how == QLatin1String("SIGHUP"))
        ::kill(pid_t(child.processId()), SIGHUP);
    else
        child.write(how.toLatin1() + '\n');
    QVERIFY(child.waitForFinished(30000));

    QVERIFY2(capturesRunning().isEmpty(), qPrintable(capturesRunning()));
    for (const QString &file : {answer, shiftOf(home)}) {
        QVERIFY2(mediaDurationSeconds(file) > 2, qPrintable(file));
        QVERIFY(meanVolumeDb(file) > -40);
    }
    QVERIFY(finishedByLame(shiftOf(home)));
    QVERIFY2(readText(reportOf(home)).contains(QStringLiteral("\n2) Петров Пётр - 9 А класс")),
             qPrintable(readText(reportOf(home))));
    // Saved whole by the station itself, each with its "end" record.
    checkJournalEnds(reportOf(home), 0);
}

void TestEndingFaults::signalDuringStartup()
{
    // A logout while the start-up notice waits for its OK: the station ends
    // at once rather than hang until the session kills it.
    TempHome home;
    QProcess starting;
    QVERIFY(startStationChild(starting, QStringLiteral("--startup-child"), "NOTICE"));
    ::kill(pid_t(starting.processId()), SIGTERM);
    QVERIFY(starting.waitForFinished(10000));
    QCOMPARE(starting.exitStatus(), QProcess::NormalExit);
    QCOMPARE(starting.exitCode(), 0);
}

int main(int argc, char **argv)
{
    return faultTestMain<TestEndingFaults>(argc, argv);
}

#include "tst_faults_ending.moc"
