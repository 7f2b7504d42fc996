// The hand-over's command line as a script or the receiving side meets it,
// and the copy's sheet: --help is an answer, not a wrong call; --verify
// given a stick's top folder names the copies in it; --export tells the
// check's remarks and says so in its status; the sheet pins every file of
// the copy and the manifest itself; a copy cancelled at any point carries
// no sheet that could pass for a finished copy's.
#include "handover/program_run.h"
#include "handover/shift_builder.h"

#include "handover/bag_export.h"
#include "handover/shift_check.h"
#include "handover/storable_names.h"
#include "records/sha256.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Run = testsupport::ProgramRun;

Run run(const QStringList &args)
{
    return testsupport::runProgram(QStringLiteral(HANDOVER_PROGRAM), args);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestHandoverCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exitStatus_data();
    void exitStatus();
    void sheetPinsTheWholeBag();
    void cancelledCopyHasNoValidSheet_data();
    void cancelledCopyHasNoValidSheet();

private:
    QString bagIn(const QString &target) const
    {
        return target + QLatin1Char('/') + recording::storableName(m_stem);
    }

    QTemporaryDir m_home, m_stick; // m_stick: a copy written once by --export
    QString m_report, m_stem;
    Run m_export;
};

void TestHandoverCli::initTestCase()
{
    // A shift with a remark that does not stop a copy: a report line whose
    // answer has no file.
    testsupport::ShiftBuilder shift(m_home.path(), QStringLiteral("5"), QStringLiteral("3"),
                                    QStringLiteral("21"));
    shift.addAnswer(QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), 4);
    shift.addAnswer(QStringLiteral("9 Б"), QStringLiteral("Сидорова Анна"), 4);
    shift.addBareLine(QStringLiteral("9 Б"), QStringLiteral("Строка Без Файла"), 4);
    QVERIFY(shift.finish(12));
    m_report = shift.reportPath();
    m_stem = shift.stem();
    m_export = run({QStringLiteral("--export"), m_report, m_stick.path()});
    QVERIFY2(QFileInfo::exists(bagIn(m_stick.path()) + QStringLiteral("/bagit.txt")),
             qPrintable(m_export.err));
}

void TestHandoverCli::exitStatus_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // on either stream
    QTest::newRow("help") << "--help" << 0 << "Код выхода";
    QTest::newRow("wrong call") << "--bogus" << 2 << "Код выхода";
    QTest::newRow("export with remarks") << "export" << 4 << "Замечание: ";
    QTest::newRow("verify a folder of copies") << "verify top" << 0
                                               << "Копий: 1; в порядке: 1; не в порядке: 0;";
    QTest::newRow("verify the copy") << "verify bag" << 0 << "Копия в порядке: файлов смены 5,";
}

void TestHandoverCli::exitStatus()
{
    QFETCH(QString, call);
    QFETCH(int, status);
    QFETCH(QString, said);
    Run r;
    if (call == QStringLiteral("export"))
        r = m_export;
    else if (call == QStringLiteral("verify top"))
        r = run({QStringLiteral("--verify"), m_stick.path()});
    else if (call == QStringLiteral("verify bag"))
        r = run({QStringLiteral("--verify"), bagIn(m_stick.path())});
    else
        r = run({call});
    QCOMPARE(r.status, status);
    QVERIFY2((r.out + r.err).contains(said), qPrintable(r.out + r.err));
    if (call == QStringLiteral("help"))
        QVERIFY(r.err.isEmpty() && r.out.contains(QStringLiteral("  4  ")));
    if (call == QStringLiteral("verify top"))
        QVERIFY2(r.out.startsWith(QFileInfo(bagIn(m_stick.path())).fileName() +
                                  QStringLiteral(" — ")),
                 qPrintable(r.out));
}

void TestHandoverCli::sheetPinsTheWholeBag()
{
    const QString bag = bagIn(m_stick.path());
    const QByteArray manifest = contents(bag + QStringLiteral("/manifest-sha256.txt"));
    const QString sheet = QString::fromUtf8(contents(bag + QLatin1Char('/') + recording::sheetName()));
    const QList<QByteArray> lines = manifest.trimmed().split('\n');
    QCOMPARE(lines.size(), 5); // report, journal, shift, two answers
    for (const QByteArray &line : lines) {
        const QString sha = QString::fromLatin1(line.left(64));
        QVERIFY2(sheet.contains(sha), qPrintable(QString::fromUtf8(line)));
    }
    const QString fingerprint = recording::Sha256::hexOf(manifest);
    QVERIFY2(sheet.contains(QStringLiteral("    ") + fingerprint + QLatin1Char('\n')),
             qPrintable(sheet));
    const QStringList large = recording::fingerprintInLargeType(fingerprint);
    QCOMPARE(large.size(), 4);
    QString read;
    for (const QString &l : large) {
        QVERIFY2(sheet.contains(l + QLatin1Char('\n')), qPrintable(l));
        read += QString(l).remove(QLatin1Char(' '));
    }
    QCOMPARE(read, fingerprint.toUpper());
    QVERIFY2(m_export.out.contains(fingerprint), qPrintable(m_export.out));
}

void TestHandoverCli::cancelledCopyHasNoValidSheet_data()
{
    // Where the cancel falls: in bytes of the export's own count (the copy
    // counts each byte once written and once read back), or as a stage of
    // the tag files begins. Up to the sheet a cancel is taken, so those
    // copies must end unfinished; from the sheet on it is not, and a copy
    // never cancelled shows what a finished copy has.
    QTest::addColumn<double>("at");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("while copying") << 0.2 << QString() << true;
    QTest::newRow("reading back") << 0.7 << QString() << true;
    QTest::newRow("last byte read back") << 1.0 << QString() << true;
    QTest::newRow("tag files") << -1.0 << QStringLiteral("Запись описи копии") << true;
    QTest::newRow("sheet, too late") << -1.0 << QStringLiteral("Запись листа сдачи") << false;
    QTest::newRow("not cancelled") << -1.0 << QString() << false;
}

void TestHandoverCli::cancelledCopyHasNoValidSheet()
{
    QFETCH(double, at);
    QFETCH(QString, stage);
    QFETCH(bool, cancelled);
    const recording::BagPlan plan = recording::planBag(
        recording::checkShift(m_report, {}, nullptr, recording::CheckDepth::Listing));
    QTemporaryDir target;
    std::atomic_bool cancel{false};
    const qint64 payload = plan.totalBytes * 2;
    const recording::BagResult r = recording::writeBag(
        plan, target.path(),
        [&](qint64 done, qint64, const QString &now) {
            if ((at >= 0 && done >= qint64(at * payload)) || (!stage.isEmpty() && now == stage))
                cancel = true;
        },
        &cancel);
    QCOMPARE(cancel.load(), cancelled || !stage.isEmpty()); // the cancel came where the row says
    const QString bag = bagIn(target.path());
    const QByteArray sheet = contents(bag + QLatin1Char('/') + recording::sheetName());
    const bool finished = QFileInfo::exists(bag + QStringLiteral("/bagit.txt"));
    QCOMPARE(r.done, finished);
    QCOMPARE(finished, !cancelled);
    if (finished) {
        QVERIFY(!QFileInfo::exists(bag + QLatin1Char('/') + recording::unfinishedNoteName()));
        QVERIFY(sheet.startsWith("ЛИСТ СДАЧИ"));
        return;
    }
    QVERIFY2(r.message.startsWith(QStringLiteral("Запись копии отменена.")), qPrintable(r.message));
    QVERIFY2(!r.detail.contains(QStringLiteral("Operation")), qPrintable(r.detail));
    QVERIFY2(sheet.isEmpty() ||
                 sheet.startsWith(recording::unfinishedSheetHeading().toUtf8()),
             sheet.constData());
}

QTEST_GUILESS_MAIN(TestHandoverCli)
#include "tst_handover_cli.moc"
