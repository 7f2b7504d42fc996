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
    // Their lengths, as the watch keeps them for the end of the recording.
    QTest::addColumn<QList<double>>("silenceLengths");

    const auto tone = [](double s) { return cdAudio(Signal::Tone, -20, s); };
    const auto silence = [](double s) { return cdAudio(Signal::Silence, 0, s); };
    QTest::newRow("input goes dead") << tone(5) + silence(25) << QByteArray()
                                     << QList<double>{5} << QList<double>{25};
    QTest::newRow("silent from the start") << silence(20) << QByteArray() << QList<double>{0}
                                           << QList<double>{20};
    QTest::newRow("speaker pauses 15 s")
        << tone(5) + silence(15) + tone(5) + silence(15) + tone(3) << QByteArray()
        << QList<double>{} << QList<double>{};
    QTest::newRow("quiet room: noise at -60 dBFS")
        << cdAudio(Signal::Noise, -60, 30) << QByteArray() << QList<double>{}
        << QList<double>{};
    QTest::newRow("warns again after sound came back")
        << tone(3) + silence(20) + tone(2) + silence(20) << QByteArray()
        << QList<double>{3, 25} << QList<double>{20, 20};
    QTest::newRow("data that cannot be decoded")
        << QByteArray() << QByteArray("ID3" + QByteArray(30 * 16000, ' ')) << QList<double>{}
        << QList<double>{};
}

void TestSilenceWatch::alarm()
{
    QFETCH(QByteArray, pcm);
    QFETCH(QByteArray, raw);
    QFETCH(QList<double>, silenceStarts);
    QFETCH(QList<double>, silenceLengths);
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
    // Each stretch that warned is kept with its length, to within the look
    // a second that may have gone by after it ended; and after the stop.
    watch.stop();
    QCOMPARE(watch.stretches().size(), silenceLengths.size());
    for (int i = 0; i < silenceLengths.size(); ++i) {
        const double seconds = watch.stretches().at(i).seconds;
        QVERIFY2(seconds >= silenceLengths[i] - 1.5 && seconds <= silenceLengths[i] + 0.5,
                 qPrintable(QStringLiteral("stretch %1 kept as %2 s").arg(i).arg(seconds)));
        QVERIFY(watch.stretches().at(i).start.isValid());
    }
}

QTEST_GUILESS_MAIN(TestSilenceWatch)
#include "tst_silence_watch.moc"
