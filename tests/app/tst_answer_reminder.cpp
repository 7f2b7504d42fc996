// A shift records and a student speaks, but no answer records: the station
// reminds the operator, once, with a notice rather than an alarm. Real
// programs against a PulseAudio server of the test's own, fed with Russian
// speech.
#include "app/real_station.h"

#include "support/voice_fixture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

using namespace testsupport;

class TestAnswerReminder : public QObject
{
    Q_OBJECT

private slots:
    void forgottenAnswerIsRemindedOnce();
};

void TestAnswerReminder::forgottenAnswerIsRemindedOnce()
{
    // Two minutes of voice while no answer records, halved by the tests'
    // watch scale: the reminder is due after a minute of speech.
    EnvOverride halfWatch("VORAREZIDIDEZ_TEST_WATCH_SCALE", "0.5");
    SpeakingStation s(QStringLiteral("speech"), 100);
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    QVERIFY(readyThenQuiet(s));
    startShift(s);
    SinkPlayer student(s.voice.wav);
    QVERIFY(student.started());
    const QString kReminder = QStringLiteral("Похоже, идёт ответ, а запись ответа не включена");
    s.boxes.answerEvery(kReminder, QMessageBox::Ok);
    QElapsedTimer clock;
    clock.start();
    qint64 toldAt = -1;
    QString titleThen;
    while (clock.elapsed() < 95000) {
        QTest::qWait(500);
        const bool told = std::any_of(s.boxes.seen().cbegin(), s.boxes.seen().cend(),
                                      [&](const ModalAnswerer::Box &box) {
                                          return box.text.startsWith(kReminder);
                                      });
        if (told && toldAt < 0) {
            toldAt = clock.elapsed();
            titleThen = a.windowTitle();
        }
    }
    // A minute of voice heard at looks 5 s apart, the first of them 5 s in,
    // one or two landing between sentences: told a quarter of a minute
    // after the minute at the latest.
    QVERIFY2(toldAt >= 55000 && toldAt <= 85000, qPrintable(QString::number(toldAt)));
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
    stopShift(s);
}

QTEST_MAIN(TestAnswerReminder)
#include "tst_answer_reminder.moc"
