// The shift recording's steps with stand-ins for the outside programs.
#include "app/station_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace testsupport;

// Drives the station window through a shift recording: the clock, refused starts, the form reset
// after a stop, the close guard and the warnings about lost files. Qt Test calls a slot ending in
// _data first, then runs the slot of the same name once per row. Each test builds its own
// StandInPath and Station, and the sound test has to be accepted before a shift can start. Answers
// for modal boxes are queued before the action that opens them, and a pending count of zero shows
// that they were used.
class TestShiftRecording : public QObject
{
    Q_OBJECT

private slots:
    void clock_data();
    void clock();
    void missingField_data();
    void missingField();
    void blanksAreText();
    void startThenStopResetsTheForm();
    void closeGuard_data();
    void closeGuard();
    void stopTellsWhatIsMissing_data();
    void stopTellsWhatIsMissing();
    void captureThatCannotStart();
};

void TestShiftRecording::clock_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("shown");
    // The expected text is the tick count split into hours, minutes and seconds: 545 = 9*60 + 5
    // gives 00:09:05, and 3725 = 3600 + 2*60 + 5 gives 01:02:05.
    QTest::newRow("first tick") << 1 << "00:00:01";
    QTest::newRow("nine minutes five") << 545 << "00:09:05";
    QTest::newRow("one hour two minutes five") << 3725 << "01:02:05";
    QTest::newRow("one hour ten") << 4200 << "01:10:00";
}

void TestShiftRecording::clock()
{
    QFETCH(int, ticks);
    QFETCH(QString, shown);
    StandInPath path;
    Station s;
    acceptSoundTest(s);
    startShift(s);
    QCOMPARE(s.app->LabelMainTimer->text(), QStringLiteral("00:00:00"));
    QCOMPARE(s.app->timer_main_record->interval(), 1000);
    // Calls the timer's step directly instead of waiting, so 4200 ticks do not take 70 minutes.
    // The loop never returns to the event loop, so the real timer cannot add a tick of its own and
    // count must equal ticks exactly.
    for (int i = 0; i < ticks; ++i)
        s.app->update_main_record();
    QCOMPARE(s.app->LabelMainTimer->text(), shown);
    QCOMPARE(s.app->count, ticks);
}

void TestShiftRecording::missingField_data()
{
    QTest::addColumn<QString>("shift");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("room");
    // The row name tells which field is left empty; the last row empties all three and still
    // expects a single warning.
    QTest::newRow("shift") << "" << "1" << "14";
    QTest::newRow("stream") << "2" << "" << "14";
    QTest::newRow("room") << "2" << "1" << "";
    QTest::newRow("all") << "" << "" << "";
}

void TestShiftRecording::missingField()
{
    QFETCH(QString, shift);
    QFETCH(QString, stream);
    QFETCH(QString, room);
    StandInPath path;
    Station s;
    acceptSoundTest(s);
    // Queued before startShift because the warning is modal and would otherwise wait for a click.
    s.boxes.answer(QStringLiteral("Заполните поля данных перед началом записи!"), QMessageBox::Ok);
    startShift(s, shift, stream, room);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.seen().last().icon, QMessageBox::Warning);
    QCOMPARE(phaseOf(*s.app), QStringLiteral("Ready"));
    QVERIFY(s.app->centralwidget->isEnabled());
    // Focus goes to EditChange in every row, even when only the stream or the room is missing.
    QCOMPARE(s.app->focusWidget(), s.app->EditChange);
    // A refused start must leave nothing behind: no capture process and no file in the recordings
    // folder.
    QVERIFY(!processRunning(QStringLiteral("arecord")));
    QCOMPARE(QDir(s.app->disk.recordingsFolder()).entryList(QDir::Files), QStringList());
}

void TestShiftRecording::blanksAreText()
{
    StandInPath path;
    Station s;
    acceptSoundTest(s);
    // Only an empty field counts as missing. Each blank becomes one underscore in the file names,
    // so " ", "  " and "1 4" give "_смена", "__поток" and "1_4кабинет".
    startShift(s, QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("1 4"));
    QCOMPARE(phaseOf(*s.app), QStringLiteral("ShiftRecording"));
    const QStringList files = QDir(s.app->disk.recordingsFolder()).entryList(QDir::Files);
    QCOMPARE(files.size(), 3); // the recording, the report and the journal
    for (const QString &f : files)
        QVERIFY2(f.contains(QStringLiteral("_смена-__поток-1_4кабинет-")), qPrintable(f));
    stopShift(s);
}

void TestShiftRecording::startThenStopResetsTheForm()
{
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;
    acceptSoundTest(s);
    startShift(s);
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
    QCOMPARE(a.focusWidget(), a.EditStudentClass);
    QVERIFY(a.LabelMainFileAddress->text().startsWith(
        QStringLiteral("Адрес файла записи смены -> /Музыка/ТАЛВО/2смена-1поток-14кабинет-")));
    // Taken before the stop, which cuts the label back to its bare prefix. The label shows the
    // path relative to the home folder, so home() has to be put in front to reach the file.
    const QString shown = a.LabelMainFileAddress->text().section(QStringLiteral(" -> "), 1);
    QVERIFY(QFileInfo(a.disk.home() + shown).isFile());
    QVERIFY(QFileInfo(a.result).isFile());
    // The report is created empty at the start of the shift and gains a line only with an answer.
    QCOMPARE(QFileInfo(a.result).size(), 0);
    QCOMPARE(QFileInfo(a.result).fileName(),
             QStringLiteral("ОТЧЕТ-") + QFileInfo(shown).completeBaseName() + QStringLiteral(".txt"));
    // The process starts asynchronously, so this polls instead of checking once.
    QTRY_VERIFY(processRunning(QStringLiteral("arecord")));

    // An answer leaves its labels behind; the stop clears them.
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), true);
    stopAnswer(s);
    // Moves the clock off zero, so that the later checks for 00:00:00 and a zero count prove a
    // reset.
    for (int i = 0; i < 5; ++i)
        a.update_main_record();

    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.seen().last().icon, QMessageBox::Information);
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
    QVERIFY(!processRunning(QStringLiteral("arecord")));
    QVERIFY(!processRunning(QStringLiteral("lame")));
    for (QLineEdit *e : {a.EditChange, a.EditFlow, a.EditRoom, a.EditStudentClass, a.EditStudentName})
        QVERIFY(e->text().isEmpty());
    QCOMPARE(a.LabelMainFileAddress->text(), QStringLiteral("Адрес файла записи смены ->"));
    QCOMPARE(a.LabelMainTimer->text(), QStringLiteral("00:00:00"));
    QCOMPARE(a.count, 0);
    QCOMPARE(a.LabelStartAnswer->text(), QStringLiteral("Начало -> "));
    QCOMPARE(a.LaberStopAnswer->text(), QStringLiteral("Окончание -> "));
    QCOMPARE(a.LabelDurationAnswer->text(), QStringLiteral("Длительность -> "));
    QCOMPARE(a.LabelStudentFileAddress->text(), QStringLiteral("Файл записи -> "));
    QCOMPARE(a.StudentNumber, 0);
    QVERIFY(a.centralwidget->isEnabled());
    QCOMPARE(a.focusWidget(), a.EditChange);
    // The report keeps the one answer; the shift recording file stays.
    QCOMPARE(testsupport::readText(a.result).count(QLatin1Char('\n')), 1);
    QVERIFY(QFileInfo(a.disk.home() + shown).size() > 0);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestShiftRecording::closeGuard_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("closes");
    // A trailing plus is not part of the phase name: it asks the test for one clock tick after the
    // shift has started.
    QTest::newRow("untested") << "Untested" << true;
    QTest::newRow("ready") << "Ready" << true;
    QTest::newRow("first second of a shift") << "ShiftRecording" << false;
    QTest::newRow("later in a shift") << "ShiftRecording+" << false;
    QTest::newRow("answering") << "Answering" << false;
    QTest::newRow("ready after a stop") << "Ready+" << true;
}

void TestShiftRecording::closeGuard()
{
    QFETCH(QString, phase);
    QFETCH(bool, closes);
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;
    if (phase != QLatin1String("Untested"))
        acceptSoundTest(s);
    if (phase.startsWith(QLatin1String("Shift")) || phase == QLatin1String("Answering")
        || phase == QLatin1String("Ready+"))
        startShift(s);
    if (phase.endsWith(QLatin1Char('+')))
        a.update_main_record();
    if (phase == QLatin1String("Answering"))
        startAnswer(s, QStringLiteral("9"), QStringLiteral("Ф И О"));
    if (phase == QLatin1String("Ready+"))
        stopShift(s);
    // remove() changes phase itself, so from here on "ShiftRecording+" reads "ShiftRecording".
    // Tests for the plus must stay above this line, and the comparisons below, including the final
    // clean-up, rely on it being gone.
    QCOMPARE(phaseOf(a), phase.remove(QLatin1Char('+')));

    if (!closes)
        s.boxes.answer(QStringLiteral("Идет запись смены!"), QMessageBox::Ok);
    const int boxesBefore = s.boxes.seen().size();
    QCOMPARE(a.close(), closes);
    QCOMPARE(a.isVisible(), !closes);
    // A refused close shows exactly one warning, an allowed one shows none.
    QCOMPARE(s.boxes.seen().size(), boxesBefore + (closes ? 0 : 1));
    if (!closes) {
        QCOMPARE(s.boxes.seen().last().icon, QMessageBox::Warning);
        QCOMPARE(phaseOf(a), phase); // the window stays as it was
        QVERIFY(processRunning(QStringLiteral("arecord")));
    }
    // The answer is stopped before the shift, undoing the steps in reverse order.
    if (phase == QLatin1String("Answering"))
        stopAnswer(s);
    if (phase == QLatin1String("ShiftRecording") || phase == QLatin1String("Answering"))
        stopShift(s);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestShiftRecording::stopTellsWhatIsMissing_data()
{
    QTest::addColumn<bool>("removeRecording");
    QTest::addColumn<bool>("removeReport");
    QTest::newRow("recording gone") << true << false;
    QTest::newRow("report gone") << false << true;
    QTest::newRow("both gone") << true << true;
}

void TestShiftRecording::stopTellsWhatIsMissing()
{
    QFETCH(bool, removeRecording);
    QFETCH(bool, removeReport);
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;
    acceptSoundTest(s);
    startShift(s);
    // Read while the shift runs, since the stop clears the path from the label.
    const QString recording =
        a.disk.home() + a.LabelMainFileAddress->text().section(QStringLiteral(" -> "), 1);
    if (removeRecording)
        QVERIFY(QFile::remove(recording));
    if (removeReport)
        QVERIFY(QFile::remove(a.result));

    // The stop opens two boxes in turn, the question and then the result, so both answers are
    // queued before the click.
    s.boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("ошибкой"), QMessageBox::Ok);
    click(a.BtnStopMainRecord);
    QTRY_COMPARE(s.boxes.pending(), 0);
    const ModalAnswerer::Box box = s.boxes.seen().last();
    QCOMPARE(box.icon, QMessageBox::Warning);
    // One missing file is enough to withhold the success text, even when the report itself is
    // still there.
    QVERIFY(!box.text.contains(QStringLiteral("Отчёт сформирован")));
    // The warning names the path of a missing file and leaves out one that still exists.
    QCOMPARE(box.text.contains(recording), removeRecording);
    QCOMPARE(box.text.contains(a.result), removeReport);
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestShiftRecording::captureThatCannotStart()
{
    StandInPath path({QStringLiteral("lame")});
    Station s;
    ExampleApp &a = *s.app;
    // The sound test ran while everything was there.
    {
        // Lives only for this block. Once it is gone lame is missing again, which the start below
        // depends on.
        StandInPath complete;
        acceptSoundTest(s);
    }
    s.boxes.answer(QStringLiteral("Не удалось запустить программу сжатия звука lame"), QMessageBox::Ok);
    startShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QVERIFY(s.boxes.seen().last().text.contains(QStringLiteral("Запись смены не начата")));
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
    QCOMPARE(a.EditChange->text(), QStringLiteral("2")); // nothing typed is lost
    QVERIFY(a.close()); // no shift runs, so nothing holds the window
    QCOMPARE(s.boxes.unexpected(), 0);
}

QTEST_MAIN(TestShiftRecording)
#include "tst_shift_recording.moc"
