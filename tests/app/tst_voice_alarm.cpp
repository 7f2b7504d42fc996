// The station listens for a voice in what it records: real programs
// against a PulseAudio server of each test's own, fed with Russian speech
// or with sound that holds none.
#include "app/real_station.h"

#include "support/voice_fixture.h"
#include "support/watch_scale.h"

#include <QtTest>

using namespace testsupport;

class TestVoiceAlarm : public QObject
{
    Q_OBJECT

private slots:
    void soundTestTellsOfSpeech_data();
    void soundTestTellsOfSpeech();
    void answerWithoutAVoice_data();
    void answerWithoutAVoice();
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

void TestVoiceAlarm::answerWithoutAVoice_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<int>("seconds"); // how long the answer records
    QTest::addColumn<bool>("warned");
    // A student who speaks: no warning, and the journal has the speech.
    QTest::newRow("speech") << QStringLiteral("speech") << 25 << false;
    // A microphone that hears only the mains: warned after the minute,
    // which the tests' watch scale makes half a minute.
    QTest::newRow("hum") << QStringLiteral("hum") << 42 << true;
    // Instrumental music, with no student speaking: no voice either.
    QTest::newRow("music") << QStringLiteral("music") << 42 << true;
}

void TestVoiceAlarm::answerWithoutAVoice()
{
    QFETCH(QString, sound);
    QFETCH(int, seconds);
    QFETCH(bool, warned);
    const ScaledWatches halfMinute(0.5);
    SpeakingStation s(sound, seconds + 30);
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    realReady(s);
    startShift(s);
    QVERIFY(s.pulse.stopTone());
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    SinkPlayer player(s.voice.wav);
    QVERIFY(player.started());
    const QString kNoVoice = QStringLiteral("Микрофон не слышит голоса");
    s.boxes.answerEvery(kNoVoice, QMessageBox::Ok);
    // The shift's own silence before the sound began is no matter here.
    s.boxes.answerEvery(QStringLiteral("Микрофон не слышно"), QMessageBox::Ok);
    QTest::qWait(seconds * 1000);
    stopAnswer(s);
    waitUntilSaved(s);

    QList<ModalAnswerer::Box> told;
    for (const ModalAnswerer::Box &box : s.boxes.seen())
        if (box.text.contains(kNoVoice))
            told << box;
    QCOMPARE(told.size(), warned ? 1 : 0);
    const ModalAnswerer::Box end = s.boxes.seen().last();
    QCOMPARE(end.text, QStringLiteral("Запись ответа обучающегося завершена!"));
    if (warned) {
        // What to check, then the recording and its file.
        for (const QString &named : {QStringLiteral("микрофон направлен на обучающегося"),
                                     QStringLiteral("кабель"), QStringLiteral("в настройках звука")})
            QVERIFY2(told[0].text.contains(named), qPrintable(told[0].text));
        QVERIFY2(told[0].informative.startsWith(QStringLiteral("Запись ответа: речи не слышно с ")),
                 qPrintable(told[0].informative));
        // The box that ends the answer names the stretch.
        QVERIFY2(end.informative.contains(QStringLiteral("не было слышно речи:\nс ")),
                 qPrintable(end.informative));
    } else {
        QVERIFY2(!end.informative.contains(QStringLiteral("речи")), qPrintable(end.informative));
    }

    // The journal's "end" of the answer carries what was heard.
    const recording::JournalReading journal =
        recording::readJournal(recording::journalPathForReport(a.result));
    const recording::JournalRecord *answerEnd = nullptr;
    for (const recording::JournalRecord &r : journal.records)
        if (r.kind == recording::JournalRecord::Kind::Answer &&
            r.event == recording::JournalRecord::Event::End)
            answerEnd = &r;
    QVERIFY(answerEnd);
    qInfo("%s: %lld ms of speech in %lld ms, %.1f dB over the background",
          qPrintable(sound), answerEnd->speechMs, answerEnd->lengthMs,
          answerEnd->speechOverBackgroundDb);
    if (warned) {
        QVERIFY(answerEnd->speechMs >= 0 && answerEnd->speechMs < 1500);
    } else {
        // The answer heard the start of the fixture: the sentences of its
        // first `seconds`, most of them.
        QVERIFY(answerEnd->speechMs > 0.4 * answerEnd->lengthMs);
        QVERIFY(answerEnd->speechOverBackgroundDb >= 30);
    }
    stopShift(s);
}

QTEST_MAIN(TestVoiceAlarm)
#include "tst_voice_alarm.moc"
