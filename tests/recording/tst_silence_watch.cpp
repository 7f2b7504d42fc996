// The silence alarm on MP3s made by the real lame, fed to the watched file
// a second's worth at a time as a capture would write them.
#include "recording/recording_watch.h"
#include "recording/silence_watch.h"
#include "support/test_signals.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace recording;
using namespace testsupport;

class TestSilenceWatch : public QObject
{
    Q_OBJECT

private slots:
    void alarm_data();
    void alarm();
};

void TestSilenceWatch::alarm_data()
{
    QTest::addColumn<QByteArray>("pcm");
    QTest::addColumn<QByteArray>("raw"); // when not empty: the file's bytes instead of an MP3
    // Seconds of recording at which the alarm must come: after at least
    // silenceAlarmSeconds of silence and at most two seconds later.
    QTest::addColumn<QList<double>>("silenceStarts");

    const auto tone = [](double s) { return cdAudio(Signal::Tone, -20, s); };
    const auto silence = [](double s) { return cdAudio(Signal::Silence, 0, s); };
    QTest::newRow("input goes dead") << tone(5) + silence(25) << QByteArray()
                                     << QList<double>{5};
    QTest::newRow("silent from the start") << silence(20) << QByteArray() << QList<double>{0};
    QTest::newRow("speaker pauses 15 s")
        << tone(5) + silence(15) + tone(5) + silence(15) + tone(3) << QByteArray()
        << QList<double>{};
    QTest::newRow("quiet room: noise at -60 dBFS")
        << cdAudio(Signal::Noise, -60, 30) << QByteArray() << QList<double>{};
    QTest::newRow("warns again after sound came back")
        << tone(3) + silence(20) + tone(2) + silence(20) << QByteArray()
        << QList<double>{3, 25};
    QTest::newRow("data that cannot be decoded")
        << QByteArray() << QByteArray("ID3" + QByteArray(30 * 16000, ' ')) << QList<double>{};
}

void TestSilenceWatch::alarm()
{
    QFETCH(QByteArray, pcm);
    QFETCH(QByteArray, raw);
    QFETCH(QList<double>, silenceStarts);
    QTemporaryDir dir;
    QByteArray mp3 = raw;
    if (mp3.isEmpty()) {
        const QString encoded = dir.filePath(QStringLiteral("whole.mp3"));
        QVERIFY(encodeMp3(pcm, encoded));
        QFile whole(encoded);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        mp3 = whole.readAll();
    }

    QFile growing(dir.filePath(QStringLiteral("answer.mp3")));
    QVERIFY(growing.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    SilenceWatch watch;
    watch.start(growing.fileName());
    QList<double> firedAt;
    // A tick per second's worth of file, in lame's 4 KiB writes.
    const qint64 perTick = recordingBytes(1);
    for (qint64 written = 0; written < mp3.size();) {
        const qint64 next = qMin<qint64>(mp3.size(), written + perTick);
        for (qint64 at = written; at < next; at += 4096)
            growing.write(mp3.mid(int(at), int(qMin<qint64>(4096, next - at))));
        written = next;
        if (watch.tick())
            firedAt << double(written) / perTick;
    }

    QCOMPARE(firedAt.size(), silenceStarts.size());
    for (int i = 0; i < firedAt.size(); ++i) {
        const double after = firedAt[i] - silenceStarts[i];
        QVERIFY2(after >= silenceAlarmSeconds && after <= silenceAlarmSeconds + 2,
                 qPrintable(QStringLiteral("alarm %1 s after the silence began").arg(after)));
    }
}

QTEST_GUILESS_MAIN(TestSilenceWatch)
#include "tst_silence_watch.moc"
