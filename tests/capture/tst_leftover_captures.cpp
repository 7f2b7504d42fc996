// Recovery of the captures a station left running when it was killed, with
// the real lame: found by the file it writes, ended so that lame finishes
// the file, and measured from the summary lame writes last.
#include "records/created_file.h"
#include "capture/external_tools.h"
#include "capture/leftover_captures.h"
#include "support/test_signals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace recording;
using namespace testsupport;

class TestLeftoverCaptures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void endsAndMeasuresACrashedStationsCapture();
    void lengthWithoutASummary();

private:
    QTemporaryDir m_root;
    QByteArray m_savedPath;
};

void TestLeftoverCaptures::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("state"))));
    // arecord's stand-in sends a second of CD-format silence each second
    // until it is ended; lame is the real one.
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("bin")));
    QFile arecord(m_root.filePath(QStringLiteral("bin/arecord")));
    QVERIFY(arecord.open(QIODevice::WriteOnly));
    arecord.write("#!/bin/bash\nwhile :; do head -c 176400 /dev/zero; sleep 1; done\n");
    arecord.close();
    QVERIFY(arecord.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    m_savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_root.filePath(QStringLiteral("bin"))) + ":/usr/bin:/bin");
}

void TestLeftoverCaptures::cleanupTestCase()
{
    qputenv("PATH", m_savedPath);
}

void TestLeftoverCaptures::endsAndMeasuresACrashedStationsCapture()
{
    const QString folder = m_root.filePath(QStringLiteral("ТАЛВО"));
    QVERIFY(QDir().mkpath(folder));
    const int folderFd = openFolder(folder);
    QVERIFY(folderFd >= 0);
    CreatedFile file = createNewIn(folderFd, folder, QStringLiteral("смена.mp3"));
    ::close(folderFd);
    QVERIFY(file.ok());
    const Pipeline capture = startCapturePipeline(file.path(), file.fd());
    QVERIFY(capture.started());
    file.close();
    // Some seconds of recording, then the station is gone: nothing of it
    // but the running capture is left.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file.path()).size() > 40000, 30000);
    QVERIFY(capture.alive());

    const QList<RecoveredRecording> recovered = endLeftoverCaptures({folder}, {}, 10000);
    QCOMPARE(recovered.size(), 1);
    QCOMPARE(recovered.first().path, file.path());
    QVERIFY(recovered.first().ended);
    QVERIFY(!capture.arecord.alive());
    QVERIFY(!capture.lame.alive());
    // lame finished the file, so its summary gives the length that counting
    // every frame gives.
    const double scanned = scannedSeconds(file.path());
    QVERIFY2(scanned > 2, qPrintable(QString::number(scanned)));
    QVERIFY2(qAbs(recovered.first().seconds - scanned) < 0.05,
             qPrintable(QStringLiteral("%1 s from the summary, %2 s counted")
                            .arg(recovered.first().seconds)
                            .arg(scanned)));
}

void TestLeftoverCaptures::lengthWithoutASummary()
{
    // lame -t writes no summary, as a capture killed before it finished
    // leaves none filled in.
    const QString path = m_root.filePath(QStringLiteral("cut off.mp3"));
    QVERIFY(encodeMp3(cdAudio(Signal::Tone, -20, 7), path, {QStringLiteral("-t")}));
    QCOMPARE(taggedSeconds(path), -1.0);
    const double scanned = scannedSeconds(path);
    QVERIFY2(qAbs(scanned - 7) < 0.1, qPrintable(QString::number(scanned)));

    RecoveredRecording item;
    item.path = path;
    QList<RecoveredRecording> measured;
    bool done = false;
    measureInBackground({item}, this, [&](const QList<RecoveredRecording> &result) {
        measured = result;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QCOMPARE(measured.size(), 1);
    QCOMPARE(measured.first().seconds, scanned);
}

QTEST_GUILESS_MAIN(TestLeftoverCaptures)
#include "tst_leftover_captures.moc"
