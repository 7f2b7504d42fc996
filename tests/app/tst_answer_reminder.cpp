// A shift records and a student speaks, but no answer records: the station
// reminds the operator, once, with a notice rather than an alarm. Real
// programs against a PulseAudio server of the test's own, fed with Russian
// speech.
#include "app/real_station.h"

#include "support/voice_fixture.h"
#include "support/watch_scale.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

using namespace testsupport;

class TestAnswerReminder : public QObject
{
    Q_OBJECT

private slots:
    void forgottenAnswerIsRemindedOnce();
    void reminderStartsTheAnswer();
};

void TestAnswerReminder::forgottenAnswerIsRemindedOnce()
{
    // Two minutes of voice while no answer records, at a quarter of the
    // station's watch times: the reminder is due after half a minute of
    // speech. (The looks at the sound stay 5 s apart.)
    const ScaledWatches quarterWatch(0.25);
    SpeakingStation s(QStringLiteral("speech"), 100);
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    QVERIFY(readyThenQuiet(s));
    startShift(s);
    SinkPlayer student(s.voice.wav);
    QVERIFY(student.started());
    const QString kReminder = QStringLiteral("Похоже, идёт ответ, а запись ответа не включена");
    // "Ответа нет": the station starts nothing, and asks no more.
    s.boxes.answerEvery(kReminder, QMessageBox::No);
    const auto reminders = [&] { return s.boxes.seenTexts().filter(kReminder).size(); };
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(reminders() > 0, 60000);
    const qint64 toldAt = clock.elapsed();
    const QString titleThen = a.windowTitle();
    // Half a minute of voice heard at looks 5 s apart, the first of them 5 s
    // in, one or two landing between sentences: told a quarter of a minute
    // after the half minute at the latest (and 10 s for the station's start).
    QVERIFY2(toldAt >= 25000 && toldAt <= 55000, qPrintable(QString::number(toldAt)));
    // The student speaks on: three looks more, and no second reminder.
    QTest::qWait(15000);
    QList<ModalAnswerer::Box> told;
    for (const ModalAnswerer::Box &box : s.boxes.seen())
        if (box.text.startsWith(kReminder))
            told << box;
    // Once in the gap, as a notice: no warning sign, no fault in the title.
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0].icon, QMessageBox::Information);
    QVERIFY2(told[0].informative.startsWith(QStringLiteral("Запись смены: в комнате слышна речь")),
             qPrintable(told[0].informative));
    QVERIFY2(!titleThen.contains(QStringLiteral("ВНИМАНИЕ")), qPrintable(titleThen));
    QCOMPARE(s.boxes.unexpected(), 0);
    QVERIFY(!a.timer_srudent_record->isActive());
    stopShift(s);
}

// "Начать запись ответа" in the reminder asks the usual start question, with
// the class and the name typed, and the answer records.
void TestAnswerReminder::reminderStartsTheAnswer()
{
    // Half a minute of voice, at a quarter of the watches' times.
    const ScaledWatches quarterWatch(0.25);
    SpeakingStation s(QStringLiteral("speech"), 100);
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    QVERIFY(readyThenQuiet(s));
    startShift(s);
    a.EditStudentClass->setText(QStringLiteral("9 А"));
    a.EditStudentName->setText(QStringLiteral("Сидорова Анна"));
    SinkPlayer student(s.voice.wav);
    QVERIFY(student.started());
    const QString kReminder = QStringLiteral("Похоже, идёт ответ, а запись ответа не включена");
    const QString kStart = QStringLiteral("Начать запись ответа обучающегося?");
    s.boxes.answer(kReminder, QMessageBox::Yes);
    s.boxes.answer(kStart, QMessageBox::Yes);
    QTRY_VERIFY_WITH_TIMEOUT(a.timer_srudent_record->isActive(), 60000);
    QCOMPARE(s.boxes.pending(), 0);
    const QList<ModalAnswerer::Box> seen = s.boxes.seen();
    int reminder = -1;
    for (int i = 0; i < seen.size(); ++i)
        if (seen[i].text.startsWith(kReminder))
            reminder = i;
    QVERIFY(reminder >= 0 && reminder + 1 < seen.size());
    // It says where the minutes so far are.
    QVERIFY2(seen[reminder].text.contains(QStringLiteral("в записи смены")) &&
                 seen[reminder].text.contains(QStringLiteral("при сдаче записей")),
             qPrintable(seen[reminder].text));
    QCOMPARE(seen[reminder + 1].text, kStart);
    QVERIFY2(seen[reminder + 1].informative.startsWith(QStringLiteral("9 А — Сидорова Анна")),
             qPrintable(seen[reminder + 1].informative));
    QCOMPARE(phaseOf(a), QStringLiteral("Answering"));
    stopAnswer(s);
    stopShift(s);
    QCOMPARE(s.boxes.unexpected(), 0);
}

QTEST_MAIN(TestAnswerReminder)
#include "tst_answer_reminder.moc"
