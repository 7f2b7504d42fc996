// The facts of a recording (size, SHA-256, length) from one read of the
// real file: MP3s made by the real lame, whole or cut off inside a frame,
// and files that are no MP3. Nothing is read through a link, a folder or a
// pipe at the name.
#include "records/saved_recording.h"
#include "support/test_signals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace testsupport;

class TestRecordingFacts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void factsOfTheFile_data();
    void factsOfTheFile();
    void oneReadForAll();
    void nothingButAPlainFile_data();
    void nothingButAPlainFile();

private:
    QTemporaryDir m_dir;
    QString m_whole; // 90 s of a tone by lame: more than one chunk of the read
};

namespace {

QString sha256sum(const QString &path)
{
    QProcess sum;
    sum.start(QStringLiteral("sha256sum"), {path});
    if (!sum.waitForFinished(30000))
        return {};
    return QString::fromLatin1(sum.readAllStandardOutput().left(64));
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes this thread has read through read(2) and its kin so far.
qint64 bytesReadByThisThread()
{
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

void TestRecordingFacts::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_whole = m_dir.filePath(QStringLiteral("смена.mp3"));
    QVERIFY(encodeMp3(cdAudio(Signal::Tone, -20, 90), m_whole));
    QVERIFY(QFileInfo(m_whole).size() > 1100000);
}

void TestRecordingFacts::factsOfTheFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("lengthMs"); // -1: no MP3 audio
    QTest::addColumn<qint64>("toleranceMs");
    QTest::newRow("whole MP3") << "whole" << qint64(90000) << qint64(30);
    // A capture killed mid-write: the frames there count, the summary's
    // count of frames does not.
    QTest::newRow("MP3 cut off inside a frame") << "cut" << qint64(45000) << qint64(100);
    QTest::newRow("not an MP3") << "junk" << qint64(-1) << qint64(0);
    QTest::newRow("empty") << "empty" << qint64(-1) << qint64(0);
}

void TestRecordingFacts::factsOfTheFile()
{
    QFETCH(QString, kind);
    QFETCH(qint64, lengthMs);
    QFETCH(qint64, toleranceMs);
    QString path = m_whole;
    if (kind != QLatin1String("whole")) {
        path = m_dir.filePath(kind + QStringLiteral(".mp3"));
        QByteArray bytes;
        if (kind == QLatin1String("cut")) {
            const QByteArray whole = bytesOf(m_whole);
            bytes = whole.left(whole.size() / 2 + 7);
        } else if (kind == QLatin1String("junk")) {
            bytes = QByteArray(300000, 'x');
        }
        QVERIFY(writeBytes(path, bytes));
    }

    const recording::RecordingFacts facts = recording::readRecordingFacts(path);
    QVERIFY(facts.readable);
    QCOMPARE(facts.size, QFileInfo(path).size());
    QCOMPARE(facts.sha256, sha256sum(path));
    QVERIFY2(qAbs(facts.lengthMs - lengthMs) <= toleranceMs,
             qPrintable(QStringLiteral("%1 ms, not %2").arg(facts.lengthMs).arg(lengthMs)));
    if (kind == QLatin1String("whole")) {
        // lame's summary says what walking the frames finds.
        QVERIFY(qAbs(recording::summaryLengthMs(path) - facts.lengthMs) <= 30);
    }
}

void TestRecordingFacts::oneReadForAll()
{
    const qint64 size = QFileInfo(m_whole).size();
    const qint64 before = bytesReadByThisThread();
    const recording::RecordingFacts facts = recording::readRecordingFacts(m_whole);
    const qint64 read = bytesReadByThisThread() - before;
    QVERIFY(facts.readable && facts.lengthMs > 0);
    // Every byte once, and a few kilobytes again where libmpg123 looks back
    // at the first frames and at the end for a tag.
    QVERIFY2(read >= size && read < size + 64 * 1024,
             qPrintable(QStringLiteral("%1 bytes read for a file of %2").arg(read).arg(size)));
}

void TestRecordingFacts::nothingButAPlainFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to an MP3") << "link";
    QTest::newRow("pipe") << "pipe";
    QTest::newRow("folder") << "folder";
}

void TestRecordingFacts::nothingButAPlainFile()
{
    QFETCH(QString, kind);
    const QString path = m_dir.filePath(kind + QStringLiteral(".mp3"));
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(m_whole, path));
    else if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(path));
    // Neither read nor settled; a pipe with no writer does not hang either.
    for (const recording::RecordingFacts &facts :
         {recording::readRecordingFacts(path), recording::settleRecording(path)}) {
        QVERIFY(!facts.readable);
        QVERIFY(facts.sha256.isEmpty());
        QCOMPARE(facts.size, qint64(-1));
        QCOMPARE(facts.lengthMs, qint64(-1));
    }
}

QTEST_GUILESS_MAIN(TestRecordingFacts)
#include "tst_recording_facts.moc"
