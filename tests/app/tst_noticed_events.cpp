// What the station notices while it records travels with the recordings: an
// answer whose microphone is muted for a while, then a student speaking with
// no answer recording. Real programs against a PulseAudio server of the
// test's own, fed with Russian speech; the journal as the station wrote it.
#include "app/real_station.h"

#include "handover/program_run.h"

#include "listening/mp3_survey.h"
#include "records/noticed_events.h"
#include "records/shift_journal.h"
#include "support/voice_fixture.h"
#include "support/watch_scale.h"

#include <QTemporaryDir>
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
    // The reminder's two minutes of voice, a quarter of them at the tests'
    // watch scale.
    const ScaledWatches quarterWatch(0.25);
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
    QTRY_VERIFY_WITH_TIMEOUT(!s.boxes.seenTexts().filter(kReminder).isEmpty(), 60000);
    // The cut's margin after the voice is in the shift's recording.
    QTest::qWait(7000);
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
    // half minute the quartered watch asks for, and not more than the student
    // spoke.
    const QList<JournalRecord> voice =
        noticed(records, QStringLiteral("unrecorded_voice"), JournalRecord::Kind::Shift);
    QCOMPARE(voice.size(), 1);
    const qint64 voiceMs = voice[0].toMs - voice[0].fromMs;
    QVERIFY2(voiceMs >= 25000 && voiceMs <= 65000, qPrintable(QString::number(voiceMs)));
    QVERIFY(!voice[0].from.isEmpty() && !voice[0].to.isEmpty());

    // The check: the answer is neither OK nor a fault, but to be listened
    // to at the mute, by the clock and into its file; the voice has a row of
    // its own.
    const QString handover = QStringLiteral(HANDOVER_PROGRAM);
    const ProgramRun check = runProgram(handover, {QStringLiteral("--check"), a.result});
    const QString table = check.out;
    // The rows the test looks at, short enough for a failure's message.
    const QString told = table.split(QLatin1Char('\n'))
                             .filter(QRegularExpression(QStringLiteral("прослушать|голос|Итог")))
                             .join(QLatin1Char('\n'))
                             .right(900);
    const QString answerRow =
        table.split(QLatin1Char('\n')).filter(QStringLiteral("Петров Пётр")).value(0);
    const QString mute =
        QStringLiteral("микрофон был выключен %1–%2 (%3–%4 от начала файла)")
            .arg(unmuted[0].from, unmuted[0].to, recording::clockSpan(unmuted[0].fromMs / 1000.0),
                 recording::clockSpan(unmuted[0].toMs / 1000.0));
    // A stall of a loaded machine's window may be named beside it.
    QVERIFY2(answerRow.contains(QStringLiteral("\tпрослушать: ")) && answerRow.contains(mute),
             qPrintable(mute + QLatin1Char('\n') + told));
    const QString voiceTitle =
        QStringLiteral("голос без записи ответа %1–%2").arg(voice[0].from, voice[0].to);
    QVERIFY2(table.contains(voiceTitle), qPrintable(told));
    QVERIFY2(!table.contains(QStringLiteral("все записи смены в порядке")), qPrintable(told));
    QVERIFY2(table.contains(QStringLiteral("надо прослушать")), qPrintable(told));
    QVERIFY2(check.status == 5, qPrintable(told + check.err));

    // The voice cut from the shift's recording: its span and 5 s on either
    // side.
    const ProgramRun cut =
        runProgram(handover, {QStringLiteral("--cut-voice"), a.result, voice[0].from});
    QVERIFY2(cut.status == 0, qPrintable(cut.out + cut.err));
    const QString cutPath =
        QFileInfo(a.result).absolutePath() + QStringLiteral("/ГОЛОС-БЕЗ-ЗАПИСИ-ОТВЕТА-") +
        QString(voice[0].from).replace(QLatin1Char(':'), QLatin1Char('-')) + QStringLiteral(".mp3");
    const double spanSeconds = (voice[0].toMs - voice[0].fromMs) / 1000.0;
    const QString probed = summarisedMp3Faults(cutPath, spanSeconds + 10, 1.0);
    QVERIFY2(probed.isEmpty(), qPrintable(probed));
    const ProgramRun after = runProgram(handover, {QStringLiteral("--check"), a.result});
    const QString voiceRow = after.out.split(QLatin1Char('\n')).filter(voiceTitle).value(0);
    QVERIFY2(voiceRow.contains(QFileInfo(cutPath).fileName()), qPrintable(after.out.right(900)));

    // The sheet of an export lists both in plain words, and the bag carries
    // the cut.
    QTemporaryDir stick;
    const ProgramRun exported =
        runProgram(handover, {QStringLiteral("--export"), a.result, stick.path()});
    const QString sheetPath = exported.out.split(QLatin1Char('\n'))
                                  .filter(QStringLiteral("Лист сдачи: "))
                                  .value(0)
                                  .section(QStringLiteral(": "), 1);
    QFile sheetFile(sheetPath);
    QVERIFY2(sheetFile.open(QIODevice::ReadOnly), qPrintable(exported.out + exported.err));
    const QString sheet = QString::fromUtf8(sheetFile.readAll());
    const int heading = sheet.indexOf(QStringLiteral("Что станция заметила во время записи"));
    QVERIFY2(heading >= 0, qPrintable(sheet.left(900)));
    const QString listed = sheet.mid(heading);
    QVERIFY2(listed.contains(QStringLiteral("%1–%2").arg(unmuted[0].from, unmuted[0].to) +
                             QStringLiteral(" (")),
             qPrintable(listed.left(900)));
    QVERIFY2(listed.contains(QStringLiteral("запись ответа 1 (9 А, Петров Пётр)")),
             qPrintable(listed.left(900)));
    QVERIFY2(listed.contains(QStringLiteral("микрофон был выключен")),
             qPrintable(listed.left(900)));
    QVERIFY2(listed.contains(QStringLiteral("в комнате звучала речь, а запись ответа не шла")),
             qPrintable(listed.left(900)));
    QVERIFY2(listed.contains(QStringLiteral("Оператору: станция напомнила")),
             qPrintable(listed.left(900)));
    QVERIFY2(sheet.contains(QStringLiteral("ответ: ") + voiceTitle), qPrintable(sheet.right(900)));
    QVERIFY2(sheet.contains(QStringLiteral("Строк, которые надо прослушать: ")),
             qPrintable(sheet.left(900)));
}

QTEST_MAIN(TestNoticedEvents)
#include "tst_noticed_events.moc"
