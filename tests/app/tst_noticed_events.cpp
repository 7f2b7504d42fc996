// What the station notices while it records travels with the recordings: an
// answer whose microphone is muted for a while, then a student speaking with
// no answer recording. Real programs against a PulseAudio server of the
// test's own, fed with Russian speech; the journal as the station wrote it.
#include "app/real_station.h"


#include "records/noticed_events.h"
#include "records/shift_journal.h"
#include "support/voice_fixture.h"

#include <QtTest>

#include <memory>

using namespace testsupport;
using recording::JournalRecord;

class TestNoticedEvents : public QObject
{
    Q_OBJECT

private slots:
    void muteAndForgottenAnswerReachTheJournal();
};

namespace {

QList<JournalRecord> noticed(const QList<JournalRecord> &records, const QString &event,
                             JournalRecord::Kind kind)
{
    QList<JournalRecord> found;
    for (const JournalRecord &r : records)
        if (r.event == JournalRecord::Event::Noticed && r.noticed == event && r.kind == kind)
            found << r;
    return found;
}

int indexOfEnd(const QList<JournalRecord> &records, JournalRecord::Kind kind)
{
    for (int i = 0; i < records.size(); ++i)
        if (records[i].event == JournalRecord::Event::End && records[i].kind == kind)
            return i;
    return -1;
}

} // namespace

void TestNoticedEvents::muteAndForgottenAnswerReachTheJournal()
{
    // The reminder's two minutes of voice, halved by the tests' watch scale.
    EnvOverride halfWatch("VORAREZIDIDEZ_TEST_WATCH_SCALE", "0.5");
    SpeakingStation s(QStringLiteral("speech"), 100);
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    QVERIFY(readyThenQuiet(s));
    startShift(s);
    auto student = std::make_unique<SinkPlayer>(s.voice.wav);
    QVERIFY(student->started());
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 3));
    s.boxes.answerEvery(QStringLiteral("Звук микрофона"), QMessageBox::Ok);
    QVERIFY(s.pulse.mute(true));
    QTest::qWait(8000);
    QVERIFY(s.pulse.mute(false));
    QTest::qWait(2000);
    stopAnswer(s);

    // The next student speaks from the start of the fixture, with no answer
    // recording.
    student = std::make_unique<SinkPlayer>(s.voice.wav);
    QVERIFY(student->started());
    const QString kReminder = QStringLiteral("Похоже, идёт ответ, а запись ответа не включена");
    // "Ответа нет": the stretch of voice stays in the shift's recording alone.
    s.boxes.answerEvery(kReminder, QMessageBox::No);
    QTRY_VERIFY_WITH_TIMEOUT(!s.boxes.seenTexts().filter(kReminder).isEmpty(), 100000);
    stopShift(s);
    QCOMPARE(s.boxes.unexpected(), 0);

    const QList<JournalRecord> records =
        recording::readJournal(recording::journalPathForReport(a.result)).records;
    // The answer's mute: its beginning, then its end with the whole stretch,
    // both before the answer's "end", naming the input.
    const QList<JournalRecord> muted =
        noticed(records, QStringLiteral("input_muted"), JournalRecord::Kind::Answer);
    const QList<JournalRecord> unmuted =
        noticed(records, QStringLiteral("input_unmuted"), JournalRecord::Kind::Answer);
    QCOMPARE(muted.size(), 1);
    QCOMPARE(unmuted.size(), 1);
    QVERIFY(!muted[0].input.isEmpty());
    QCOMPARE(unmuted[0].input, muted[0].input);
    QCOMPARE(unmuted[0].from, muted[0].from);
    QCOMPARE(unmuted[0].fromMs, muted[0].fromMs);
    const qint64 mutedMs = unmuted[0].toMs - unmuted[0].fromMs;
    QVERIFY2(mutedMs >= 7000 && mutedMs <= 10000, qPrintable(QString::number(mutedMs)));
    QVERIFY2(unmuted[0].fromMs >= 2000, qPrintable(QString::number(unmuted[0].fromMs)));
    const int answerEnd = indexOfEnd(records, JournalRecord::Kind::Answer);
    QVERIFY(answerEnd >= 0);
    int unmutedAt = -1;
    for (int i = 0; i < records.size(); ++i)
        if (records[i].noticed == QLatin1String("input_unmuted") &&
            records[i].kind == JournalRecord::Kind::Answer)
            unmutedAt = i;
    QVERIFY2(unmutedAt >= 0 && unmutedAt < answerEnd, qPrintable(QString::number(unmutedAt)));
    QCOMPARE(muted[0].file, records[answerEnd].file);

    // The reminder, on the shift's recording, with the voice it heard: the
    // minute the halved watch asks for, and not more than the student spoke.
    const QList<JournalRecord> voice =
        noticed(records, QStringLiteral("unrecorded_voice"), JournalRecord::Kind::Shift);
    QCOMPARE(voice.size(), 1);
    const qint64 voiceMs = voice[0].toMs - voice[0].fromMs;
    QVERIFY2(voiceMs >= 55000 && voiceMs <= 95000, qPrintable(QString::number(voiceMs)));
    QVERIFY(!voice[0].from.isEmpty() && !voice[0].to.isEmpty());
}

QTEST_MAIN(TestNoticedEvents)
#include "tst_noticed_events.moc"
