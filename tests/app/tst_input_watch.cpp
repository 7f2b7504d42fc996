// The station knows the input it records from: the real arecord | lame and
// ffmpeg against a PulseAudio server of each test's own, whose inputs the
// test mutes, turns down, switches and takes away as an operator, a pulled
// plug or a volume control would.
#include "app/real_station.h"
#include "support/private_pulse.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace testsupport;

namespace {

const QString kTone = QStringLiteral("Monitor of Null Output");
const QString kOther = QStringLiteral("Monitor of Other");

// The indices of the streams recording from the server now.
QStringList sourceOutputs(PrivatePulse &pulse)
{
    QString list;
    pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                &list);
    QStringList indices;
    for (const QString &line : list.split(QLatin1Char('\n')))
        if (!line.isEmpty())
            indices << line.section(QLatin1Char('\t'), 0, 0);
    return indices;
}

// The first box since the `from`th whose text holds `fragment`, or an
// empty one. Boxes that name the answer's recording under the text are
// preferred, as the shift's may come first.
ModalAnswerer::Box boxWith(const ModalAnswerer &boxes, const QString &fragment, int from = 0)
{
    ModalAnswerer::Box found;
    for (const ModalAnswerer::Box &box : boxes.seen().mid(from))
        if (box.text.contains(fragment)) {
            if (box.informative.contains(QStringLiteral("Запись ответа")))
                return box;
            if (found.text.isEmpty())
                found = box;
        }
    return found;
}

} // namespace

class TestInputWatch : public QObject
{
    Q_OBJECT

private slots:
    void inputChangesDuringAnAnswer_data();
    void inputChangesDuringAnAnswer();
    void mutedAgainIsToldAgain();
    void alarmWaitsForTheStopQuestion();
    void soundTestNamesItsInput();
    void mutedInputRefusesTheSoundTest();
    void shiftOnAnotherInputAsksFirst();
    void serverRestartDuringAShift();
};

void TestInputWatch::inputChangesDuringAnAnswer_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("told");      // in the warning
    QTest::addColumn<QStringList>("named"); // inputs the warning names
    QTest::addColumn<QString>("stretch");   // in the box at the answer's end
    // One change of the source reaches both recordings at once: one box.
    QTest::addColumn<bool>("oneBox");
    QTest::newRow("muted") << "mute" << "отключён" << QStringList{kTone}
                           << "звук микрофона был отключён" << true;
    QTest::newRow("volume 5 %") << "volume" << "убавлена почти до нуля" << QStringList{kTone}
                                << "громкость микрофона была почти на нуле" << true;
    QTest::newRow("moved to another input") << "move" << "перешла" << QStringList{kTone, kOther}
                                            << "запись шла с другого устройства" << false;
    // The server moves the captures to the input that is left, and the
    // warning names it.
    QTest::newRow("input's module unloaded") << "unload" << "пропал" << QStringList{kTone, kOther}
                                             << "микрофон был отключён от компьютера" << false;
}

void TestInputWatch::inputChangesDuringAnAnswer()
{
    QFETCH(QString, change);
    QFETCH(QString, told);
    QFETCH(QStringList, named);
    QFETCH(QString, stretch);
    QFETCH(bool, oneBox);

    PulseStation s;
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    QVERIFY(recordingAnAnswer(s, 2));
    QTRY_COMPARE(sourceOutputs(s.pulse).size(), 2);

    QElapsedTimer sinceChange;
    qint64 warnedAt = -1;
    s.boxes.answerEvery(told, QMessageBox::Ok);
    const int before = s.boxes.seen().size();
    bool done = false;
    if (change == QLatin1String("mute"))
        done = s.pulse.mute(true);
    else if (change == QLatin1String("volume"))
        done = s.pulse.pactl({QStringLiteral("set-source-volume"),
                              QStringLiteral("null.monitor"), QStringLiteral("5%")});
    else if (change == QLatin1String("move"))
        for (const QString &output : sourceOutputs(s.pulse))
            done = s.pulse.pactl({QStringLiteral("move-source-output"), output,
                                  QStringLiteral("other.monitor")});
    else
        done = s.pulse.pactl({QStringLiteral("unload-module"),
                              s.pulse.moduleWith(QStringLiteral("sink_name=null "))});
    sinceChange.start();
    QVERIFY(done);
    QTRY_VERIFY_WITH_TIMEOUT(boxWith(s.boxes, told, before).informative.contains(
                                 QStringLiteral("Запись ответа")) &&
                                 (warnedAt = sinceChange.elapsed()) >= 0,
                             3000);
    qInfo("warned %lld ms after the change", warnedAt);

    const ModalAnswerer::Box box = boxWith(s.boxes, told, before);
    QCOMPARE(box.title, QStringLiteral("Внимание!"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    for (const QString &input : named)
        QVERIFY2(box.text.contains(QStringLiteral("«") + input + QStringLiteral("»")),
                 qPrintable(box.text));
    QVERIFY2(!oneBox || box.informative.contains(QStringLiteral("Запись смены")),
             qPrintable(box.informative));
    QVERIFY2(box.text.contains(QStringLiteral("Запись продолжается")) ||
                 change == QLatin1String("unload"),
             qPrintable(box.text));

    // The recordings go on, and the fault is told once, not again and again.
    const QString answer = shownFile(s, a.LabelStudentFileAddress);
    const QString shift = shownFile(s, a.LabelMainFileAddress);
    const qint64 answerSize = QFileInfo(answer).size();
    const qint64 shiftSize = QFileInfo(shift).size();
    QTest::qWait(2500);
    QVERIFY(QFileInfo(answer).size() > answerSize);
    QVERIFY(QFileInfo(shift).size() > shiftSize);
    QCOMPARE(phaseOf(a), QStringLiteral("Answering"));
    QVERIFY2(s.boxes.seen().size() - before <= (oneBox ? 1 : 2),
             qPrintable(s.boxes.seenTexts().join(QStringLiteral(" | "))));
    QCOMPARE(s.boxes.unexpected(), 0);

    // The box at the answer's end names the stretch.
    stopAnswer(s);
    const ModalAnswerer::Box end =
        boxWith(s.boxes, QStringLiteral("Запись ответа обучающегося завершена!"));
    QVERIFY2(end.informative.contains(stretch), qPrintable(end.informative));
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestInputWatch::mutedAgainIsToldAgain()
{
    PulseStation s;
    QVERIFY(s.ready);
    QVERIFY(recordingAShift(s, 1));

    const QString muted = QStringLiteral("Звук микрофона");
    s.boxes.answerEvery(muted, QMessageBox::Ok);
    const auto told = [&] { return s.boxes.seenTexts().filter(muted).size(); };
    QVERIFY(s.pulse.mute(true));
    QTRY_COMPARE_WITH_TIMEOUT(told(), 1, 3000);
    QVERIFY(s.pulse.mute(false));
    QTest::qWait(500);
    // A new mute is news, however soon after the last one was read.
    QVERIFY(s.pulse.mute(true));
    QTRY_COMPARE_WITH_TIMEOUT(told(), 2, 3000);
    QVERIFY(s.pulse.mute(false));
    stopShift(s);
    QTRY_COMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
}

// The operator has clicked "Завершить беседу" when the microphone goes mute:
// the question stays in front of her, the title says a message waits, and
// the alarm comes after the answer's own end box.
void TestInputWatch::alarmWaitsForTheStopQuestion()
{
    PulseStation s;
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    QVERIFY(recordingAnAnswer(s, 2));
    QTRY_COMPARE(sourceOutputs(s.pulse).size(), 2);

    const QString question = QStringLiteral("Остановить запись ответа обучающегося?");
    const QString ended = QStringLiteral("Запись ответа обучающегося завершена!");
    const QString muted = QStringLiteral("Звук микрофона");
    QElapsedTimer sinceMute;
    QElapsedTimer sinceTitled;
    bool mutedOk = false;
    QPointer<QMessageBox> questionBox;
    QString titleMeanwhile;
    s.boxes.answer(question, QMessageBox::Yes, [&] {
        if (!sinceMute.isValid()) {
            mutedOk = s.pulse.mute(true);
            sinceMute.start();
        }
        questionBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!sinceTitled.isValid() && a.windowTitle().contains(QStringLiteral("ВНИМАНИЕ"))) {
            sinceTitled.start();
            titleMeanwhile = a.windowTitle();
        }
        // The alarm comes within a second of the mute where nothing holds
        // it: the question stays two more, then the operator answers Yes.
        return (sinceTitled.isValid() && sinceTitled.elapsed() > 2000) ||
               sinceMute.elapsed() > 10000;
    });
    bool alarmWithEndBox = false;
    s.boxes.answer(ended, QMessageBox::Ok, [&] {
        alarmWithEndBox = alarmWithEndBox || a.alarms.box();
        return true;
    });
    bool alarmOverQuestion = false;
    s.boxes.answerEvery(muted, QMessageBox::Ok, [&] {
        alarmOverQuestion = alarmOverQuestion || (questionBox && questionBox->isVisible());
        return true;
    });
    const int before = s.boxes.seen().size();
    click(a.BtnStopStudentRecord);
    QVERIFY(mutedOk);
    QVERIFY2(!alarmOverQuestion, "the alarm came over the stop question");
    QVERIFY2(titleMeanwhile.contains(QStringLiteral("ждёт")), qPrintable(titleMeanwhile));
    QTRY_VERIFY_WITH_TIMEOUT(boxWith(s.boxes, muted, before).text.contains(muted), 30000);
    QVERIFY(!alarmWithEndBox);
    QStringList order;
    for (const ModalAnswerer::Box &box : s.boxes.seen().mid(before))
        order << (box.text.contains(muted) ? muted : box.text);
    QCOMPARE(order.mid(0, 3), (QStringList{question, ended, muted}));
    // The answer has ended: the alarm names the shift only.
    const ModalAnswerer::Box alarm = boxWith(s.boxes, muted, before);
    QVERIFY2(alarm.informative.startsWith(QStringLiteral("Запись смены")),
             qPrintable(alarm.informative));
    QVERIFY(s.pulse.mute(false));
    QTRY_VERIFY(!a.windowTitle().contains(QStringLiteral("ВНИМАНИЕ")));
    stopShift(s);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestInputWatch::soundTestNamesItsInput()
{
    PulseStation s([](PrivatePulse &pulse) {
        return pulse.pactl({QStringLiteral("set-source-volume"), QStringLiteral("null.monitor"),
                            QStringLiteral("80%")});
    });
    QVERIFY(s.ready);
    realReady(s);
    QCOMPARE(s.boxes.pending(), 0);
    const ModalAnswerer::Box quality =
        boxWith(s.boxes, QStringLiteral("Вас устраивает качество записи?"));
    QCOMPARE(quality.text, QStringLiteral("Вас устраивает качество записи?"));
    // The server's name, and what it is in plain words.
    QVERIFY2(quality.informative.startsWith(QStringLiteral("Запись шла с: «") + kTone +
                                            QStringLiteral("» (встроенный выход компьютера, а "
                                                           "не микрофон), громкость 80 %.")),
             qPrintable(quality.informative));
    // The null sink's monitor is what the computer plays, and the line says so.
    QVERIFY2(quality.informative.contains(QStringLiteral("Это не микрофон")),
             qPrintable(quality.informative));
    // Its own line tells the operator to answer No: Enter by habit does.
    QCOMPARE(quality.byDefault, QMessageBox::No);
    QCOMPARE(phaseOf(*s.app), QStringLiteral("Ready"));
}

void TestInputWatch::mutedInputRefusesTheSoundTest()
{
    PulseStation s([](PrivatePulse &pulse) { return pulse.mute(true); });
    QVERIFY(s.ready);
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Тестовая запись не прошла"), QMessageBox::Ok);
    hurrySoundTest(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0); // no quality question
    const QString text = s.boxes.seen().last().text;
    for (const QString &named : {QStringLiteral("звук микрофона «") + kTone +
                                     QStringLiteral("» (встроенный выход компьютера, а не "
                                                    "микрофон) отключён"),
                                 QStringLiteral("Устройства ввода")})
        QVERIFY2(text.contains(named), qPrintable(text));
    QCOMPARE(phaseOf(*s.app), QStringLiteral("Untested"));
    QVERIFY(!processRunning(QStringLiteral("ffplay")));
}

void TestInputWatch::shiftOnAnotherInputAsksFirst()
{
    PulseStation s;
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    realReady(s);
    QVERIFY(s.pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("other.monitor")}));
    QTRY_VERIFY([&] {
        recording::InputSource input;
        return a.input_watch.defaultInput(&input) && input.name == QLatin1String("other.monitor");
    }());

    const QString question = QStringLiteral("Устройство записи сменилось");
    s.boxes.answer(question, QMessageBox::No);
    startShift(s);
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
    QVERIFY(!processRunning(QStringLiteral("arecord")));
    const QString text = boxWith(s.boxes, question).text;
    for (const QString &input : {kTone, kOther})
        QVERIFY2(text.contains(QStringLiteral("«") + input + QStringLiteral("»")), qPrintable(text));

    s.boxes.answer(question, QMessageBox::Yes);
    startShift(s);
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestInputWatch::serverRestartDuringAShift()
{
    PulseStation s;
    QVERIFY(s.ready);
    ExampleApp &a = *s.app;
    QVERIFY(recordingAShift(s, 2));

    // The server is back within the two seconds the watch waits before it
    // asks again; whether the pause still makes a box of its own or shares
    // the stopped recording's depends on that. The stopped recording is
    // told in any case.
    s.boxes.answer(QStringLiteral("Запись смены остановилась"), QMessageBox::Ok);
    s.boxes.answerEvery(QStringLiteral("Звуковой сервер PulseAudio перестал отвечать"),
                        QMessageBox::Ok);
    QVERIFY(s.pulse.stop());
    QVERIFY(s.pulse.restart());
    QTRY_VERIFY_WITH_TIMEOUT(a.input_watch.reconnections() == 1 && a.input_watch.connected(),
                             5000);
    // The capture did not survive its server, and the station says so as
    // it always has.
    QTRY_VERIFY_WITH_TIMEOUT(s.boxes.pending() == 0, 15000);
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));

    s.boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("только часть смены"), QMessageBox::Ok);
    click(a.BtnStopMainRecord);
    QTRY_COMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    const ModalAnswerer::Box end = boxWith(s.boxes, QStringLiteral("только часть смены"));
    QVERIFY2(end.informative.contains(QStringLiteral("звуковой сервер PulseAudio не отвечал")),
             qPrintable(end.informative));
}

QTEST_MAIN(TestInputWatch)

#include "tst_input_watch.moc"
