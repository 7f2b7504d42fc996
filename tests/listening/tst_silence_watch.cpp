// The silence alarm on MP3s made by the real lame, fed to the watched file
// a second's worth at a time as a capture would write them, through the
// descriptor the station created for the capture.
#include "listening/recording_watch.h"
#include "listening/silence_watch.h"
#include "support/test_signals.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace recording;
using namespace testsupport;

namespace {

// What happens to the file while it is watched.
enum class Change {
    None,
    // After `other` was recorded, the file is cut to nothing and the
    // recording written anew from its start.
    Shrink,
    // After `other`, a new file takes the name and the recording goes on in
    // it; the watch was given only the name.
    Replace,
    // Two seconds into the recording, another file (holding `other`) is
    // put at the name; the capture writes on into the file it was given.
    ReplaceUnder,
};

int createFile(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  0666);
}

bool writeAll(int fd, const QByteArray &data)
{
    return ::write(fd, data.constData(), size_t(data.size())) == data.size();
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestSilenceWatch : public QObject
{
    Q_OBJECT

private slots:
    void alarm_data();
    void alarm();

private:
    QByteArray mp3(const QTemporaryDir &dir, const QByteArray &pcm, int kbps);
};

QByteArray TestSilenceWatch::mp3(const QTemporaryDir &dir, const QByteArray &pcm, int kbps)
{
    const QString encoded = dir.filePath(QStringLiteral("encoded.mp3"));
    QFile::remove(encoded);
    if (!encodeMp3(pcm, encoded, {QStringLiteral("-b"), QString::number(kbps)}))
        return QByteArray();
    QFile whole(encoded);
    return whole.open(QIODevice::ReadOnly) ? whole.readAll() : QByteArray();
}

void TestSilenceWatch::alarm_data()
{
    QTest::addColumn<QByteArray>("pcm");
    QTest::addColumn<QByteArray>("raw"); // when not empty: the file's bytes instead of an MP3
    QTest::addColumn<int>("kbps");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QByteArray>("other"); // sound of the other recording
    // Seconds of recording at which the alarm must come: after at least
    // silenceAlarmSeconds of silence and at most two seconds later.
    QTest::addColumn<QList<double>>("silenceStarts");
    // Their lengths, as the watch keeps them for the end of the recording.
    QTest::addColumn<QList<double>>("silenceLengths");

    const auto tone = [](double s) { return cdAudio(Signal::Tone, -20, s); };
    const auto silence = [](double s) { return cdAudio(Signal::Silence, 0, s); };
    const QByteArray none;
    QTest::newRow("input goes dead") << tone(5) + silence(25) << none << 128 << Change::None << none
                                     << QList<double>{5} << QList<double>{25};
    QTest::newRow("silent from the start") << silence(20) << none << 128 << Change::None << none
                                           << QList<double>{0} << QList<double>{20};
    QTest::newRow("speaker pauses 15 s")
        << tone(5) + silence(15) + tone(5) + silence(15) + tone(3) << none << 128 << Change::None
        << none << QList<double>{} << QList<double>{};
    QTest::newRow("quiet room: noise at -60 dBFS")
        << cdAudio(Signal::Noise, -60, 30) << none << 128 << Change::None << none << QList<double>{}
        << QList<double>{};
    QTest::newRow("warns again after sound came back")
        << tone(3) + silence(20) + tone(2) + silence(20) << none << 128 << Change::None << none
        << QList<double>{3, 25} << QList<double>{20, 20};
    QTest::newRow("data that cannot be decoded")
        << none << QByteArray("ID3" + QByteArray(30 * 16000, ' ')) << 128 << Change::None << none
        << QList<double>{} << QList<double>{};
    // Time comes from the frames' samples, not from a bit rate.
    QTest::newRow("64 kbit/s") << tone(5) + silence(25) << none << 64 << Change::None << none
                               << QList<double>{5} << QList<double>{25};
    // The watch must not go blind until the file has grown past its old size.
    QTest::newRow("file shrinks: written anew from its start")
        << tone(5) + silence(25) << none << 128 << Change::Shrink << tone(30) << QList<double>{5}
        << QList<double>{25};
    QTest::newRow("file replaced, watched by name: the new file is followed")
        << tone(5) + silence(25) << none << 128 << Change::Replace << tone(30) << QList<double>{5}
        << QList<double>{25};
    QTest::newRow("another file put at the name: the capture's own is still watched")
        << tone(5) + silence(25) << none << 128 << Change::ReplaceUnder << tone(40)
        << QList<double>{5} << QList<double>{25};
}

void TestSilenceWatch::alarm()
{
    QFETCH(QByteArray, pcm);
    QFETCH(QByteArray, raw);
    QFETCH(int, kbps);
    QFETCH(Change, change);
    QFETCH(QByteArray, other);
    QFETCH(QList<double>, silenceStarts);
    QFETCH(QList<double>, silenceLengths);
    QTemporaryDir dir;
    const QByteArray recording = raw.isEmpty() ? mp3(dir, pcm, kbps) : raw;
    QVERIFY(!recording.isEmpty());
    const QByteArray otherRecording = other.isEmpty() ? QByteArray() : mp3(dir, other, kbps);
    QVERIFY(other.isEmpty() || !otherRecording.isEmpty());

    // The file is created as the station creates it, and written through
    // that descriptor as the capture writes it.
    const QString path = dir.filePath(QStringLiteral("answer.mp3"));
    int fd = createFile(path);
    QVERIFY(fd >= 0);
    SilenceWatch watch;
    watch.start(path, change == Change::Replace ? -1 : fd);

    // A tick per second's worth of file, in lame's 4 KiB writes.
    const qint64 perTick = qint64(kbps) * 1000 / 8;
    const auto writeSecond = [&](const QByteArray &mp3, qint64 written) {
        const qint64 next = qMin<qint64>(mp3.size(), written + perTick);
        for (qint64 at = written; at < next; at += 4096) {
            if (!writeAll(fd, mp3.mid(int(at), int(qMin<qint64>(4096, next - at)))))
                return qint64(-1);
        }
        return next;
    };

    if (change == Change::Shrink || change == Change::Replace) {
        for (qint64 written = 0; written < otherRecording.size();) {
            written = writeSecond(otherRecording, written);
            QVERIFY(written > 0);
            QVERIFY2(!watch.tick(), "an alarm during the sound before the change");
        }
        if (change == Change::Shrink) {
            QCOMPARE(::ftruncate(fd, 0), 0);
            QCOMPARE(::lseek(fd, 0, SEEK_SET), off_t(0));
        } else {
            const QString fresh = dir.filePath(QStringLiteral("fresh.mp3"));
            const int freshFd = createFile(fresh);
            QVERIFY(freshFd >= 0);
            QCOMPARE(std::rename(QFile::encodeName(fresh).constData(),
                                 QFile::encodeName(path).constData()),
                     0);
            ::close(fd);
            fd = freshFd;
        }
    }

    QList<double> firedAt;
    for (qint64 written = 0; written < recording.size();) {
        written = writeSecond(recording, written);
        QVERIFY(written > 0);
        if (change == Change::ReplaceUnder && written == 2 * perTick) {
            // Someone else's recording, full of sound, now carries the name.
            const QString stranger = dir.filePath(QStringLiteral("stranger.mp3"));
            QFile file(stranger);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(otherRecording), qint64(otherRecording.size()));
            file.close();
            QCOMPARE(std::rename(QFile::encodeName(stranger).constData(),
                                 QFile::encodeName(path).constData()),
                     0);
        }
        if (watch.tick())
            firedAt << double(written) / perTick;
    }
    ::close(fd);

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
