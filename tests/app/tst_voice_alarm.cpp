// The station listens for a voice in what it records: real programs
// against a PulseAudio server of each test's own, fed with Russian speech
// or with sound that holds none.
#include "app/real_station.h"

#include "support/voice_fixture.h"

#include <QtTest>

using namespace testsupport;

class TestVoiceAlarm : public QObject
{
    Q_OBJECT

private slots:
    void soundTestTellsOfSpeech_data();
    void soundTestTellsOfSpeech();
};

void TestVoiceAlarm::soundTestTellsOfSpeech_data()
{
    QTest::addColumn<QString>("sound"); // a fixture's kind; empty: the server's tone alone
    QTest::addColumn<QStringList>("told");
    QTest::newRow("speech") << QStringLiteral("speech")
                            << QStringList{QStringLiteral("В записи слышна речь: голос на "),
                                           QStringLiteral(" дБ громче фона.")};
    // A test without speech is told, and the operator may still accept it.
    QTest::newRow("a tone, no speech")
        << QString() << QStringList{QStringLiteral("Речи в записи не слышно.")};
}

void TestVoiceAlarm::soundTestTellsOfSpeech()
{
    QFETCH(QString, sound);
    QFETCH(QStringList, told);
    QTemporaryDir sounds;
    const QString wav = sound.isEmpty() ? QString() : voiceFixture(sounds.path(), sound, 30);
    QVERIFY(sound.isEmpty() || !wav.isEmpty());
    PrivatePulse pulse;
    QVERIFY(pulse.started());
    if (!wav.isEmpty())
        QVERIFY(pulse.stopTone());
    std::unique_ptr<SinkPlayer> player;
    if (!wav.isEmpty()) {
        player = std::make_unique<SinkPlayer>(wav);
        QVERIFY(player->started());
    }
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;

    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Вас устраивает качество записи?"), QMessageBox::Yes);
    click(a.BtnStartTestRecord);
    // Six seconds of the nine, then the rest hurried: enough for a few
    // sentences.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(a.disk.testRecordingPath()).size() >= 6 * kSecondOfSound,
                             20000);
    while (a.timer_test_record->isActive())
        a.update_func();
    QTRY_COMPARE(a.step, 0);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);

    // Asked to speak before the test, told what was heard after it.
    const ModalAnswerer::Box asked = s.boxes.seen().at(s.boxes.seen().size() - 2);
    QVERIFY2(asked.informative.contains(QStringLiteral("скажите в микрофон несколько слов")),
             qPrintable(asked.informative));
    const ModalAnswerer::Box quality = s.boxes.seen().last();
    QCOMPARE(quality.text, QStringLiteral("Вас устраивает качество записи?"));
    for (const QString &part : told)
        QVERIFY2(quality.informative.contains(part), qPrintable(quality.informative));
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
}

QTEST_MAIN(TestVoiceAlarm)
#include "tst_voice_alarm.moc"
