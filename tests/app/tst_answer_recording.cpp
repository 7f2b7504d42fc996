// An answer's countdown, its end by the operator or by the time-out, and its
// report line, with stand-ins for the outside programs.
#include "app/station_fixture.h"
#include "records/shift_journal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextDocument>
#include <QThread>
#include <QTranslator>
#include <QtTest>

#include <csignal>

using namespace testsupport;

namespace {

// A station with an accepted sound test and a running shift.
struct ShiftStation : Station {
    ShiftStation()
    {
        acceptSoundTest(*this);
        startShift(*this);
    }
    ~ShiftStation()
    {
        if (app->timer_srudent_record->isActive())
            stopAnswer(*this);
        stopShift(*this);
    }
    void tick(int n)
    {
        // The hurried ticks stand for n seconds of the countdown. The
        // station's own timer is held meanwhile and started again after
        // them: else, where the ticks take over a second (a loaded
        // machine), its next tick comes due at once and counts a second
        // more than the test asked for.
        const bool goesOn = app->timer_srudent_record->isActive() && n < app->student_count;
        app->timer_srudent_record->stop();
        for (int i = 0; i < n; ++i)
            app->update_student_record();
        if (goesOn)
            app->timer_srudent_record->start();
        // A time-out is over once the capture has finished its file.
        QTRY_VERIFY(app->centralwidget->isEnabled());
    }
    QStringList reportLines() const
    {
        QStringList lines = readText(app->result).split(QLatin1Char('\n'));
        if (lines.last().isEmpty()) // after the last line feed
            lines.removeLast();
        return lines;
    }
};

// What a label draws: one that reads its text as markup draws it through a
// text document of its own, without the tags and in their style.
QString drawnText(const QLabel *label)
{
    if (const QTextDocument *doc = label->findChild<QTextDocument *>())
        return doc->toPlainText();
    return label->text();
}

const QRegularExpression kClock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));

// A report line's start and stop, each checked against the test's own clock
// read around the click (or the tick) that set it; what is wrong, empty when
// both are seconds of those readings.
QString timesOutsideTheTestsClock(const QString &line, const ClockWindow &started,
                                  const ClockWindow &stopped, QString *start, QString *stop)
{
    *start = reportLineTime(line, QStringLiteral("Начало"));
    *stop = reportLineTime(line, QStringLiteral("Окончание"));
    QString wrong;
    if (!started.holds(*start))
        wrong += QStringLiteral("start %1 is not within %2; ").arg(*start, started.describe());
    if (!stopped.holds(*stop))
        wrong += QStringLiteral("stop %1 is not within %2; ").arg(*stop, stopped.describe());
    return wrong.isEmpty() ? wrong : wrong + line;
}

// The report's only line, of 9 А's Петров Пётр: its times are seconds of the
// test's own clock around the clicks, the rest is as given. The times go to
// `start` and `stop`.
void compareOnlyLine(const QStringList &lines, const ClockWindow &started,
                     const ClockWindow &stopped, const QString &duration, bool extended,
                     QString *start, QString *stop)
{
    QCOMPARE(lines.size(), 1);
    const QString outside = timesOutsideTheTestsClock(lines[0], started, stopped, start, stop);
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    QCOMPARE(lines[0], QStringLiteral("1) Петров Пётр - 9 А класс - Начало: %1 - Окончание: %2 - "
                                      "Длительность: %3 - Обучающийся %4 ОВЗ")
                           .arg(*start, *stop, duration,
                                extended ? QStringLiteral("с") : QStringLiteral("без")));
}

// Keys typed by a hand, a few a second, each to whatever has the keyboard
// focus when it is pressed; the window, or the box over it, is made active
// first, as a window manager does. A box that a key opens gets the keys
// after it. Letters come as a Russian keyboard sends them: the upper-case
// letter as the key, the letter as its text, capitals with Shift. " " is
// Space, "\n" Enter.
// Types `keys` at once into whatever has the focus, as Typist types them.
void typeAtFocus(const QString &keys)
{
    for (const QChar c : keys) {
        const Qt::Key key = c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), key, QString(c),
                            c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

class Typist : public QObject
{
public:
    Typist(QWidget *window, const QString &keys) : m_window(window), m_keys(keys)
    {
        connect(&m_timer, &QTimer::timeout, this, &Typist::next);
    }
    void start() { m_timer.start(150); }
    // Every key has been pressed, and what the last one started has had
    // time to happen (a box's button clicks a tenth of a second later).
    bool finished() const { return m_pressed == m_keys.size() && m_sinceLast.elapsed() > 400; }

private:
    void next()
    {
        if (m_pressed == m_keys.size()) {
            m_timer.stop();
            return;
        }
        const QChar c = m_keys.at(m_pressed++);
        m_sinceLast.start();
        // From a timer of its own: a key that opens a box runs the box
        // until it closes, and the keys after it go on meanwhile.
        QTimer::singleShot(0, this, [this, c] { press(c); });
    }
    void press(QChar c)
    {
        QWidget *top = QApplication::activeModalWidget();
        if (!top)
            top = m_window;
        if (QApplication::activeWindow() != top)
            QApplication::setActiveWindow(top);
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : top;
        Qt::Key key = Qt::Key(c.toUpper().unicode());
        QString text(c);
        if (c == QLatin1Char(' ')) {
            key = Qt::Key_Space;
        } else if (c == QLatin1Char('\n')) {
            key = Qt::Key_Return;
            text = QStringLiteral("\r");
        }
        QTest::sendKeyEvent(QTest::Click, to, key, text,
                            c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
    }

    QWidget *m_window;
    QString m_keys;
    int m_pressed = 0;
    QElapsedTimer m_sinceLast;
    QTimer m_timer;
};

// Where every button of the window is, from its top.
QList<int> buttonRows(ExampleApp &a)
{
    QCoreApplication::processEvents(); // the layout follows a shown or hidden bar
    QList<int> rows;
    for (const QAbstractButton *button : a.centralwidget->findChildren<QAbstractButton *>())
        rows << button->mapTo(&a, QPoint()).y();
    return rows;
}

} // namespace

class TestAnswerRecording : public QObject
{
    Q_OBJECT

private slots:
    void countdown_data();
    void countdown();
    void stoppedDuration_data();
    void stoppedDuration();
    void timeOut_data();
    void timeOut();
    void timeOutWhileStopQuestionIsOpen();
    void reportOfAShift();
    void missingText_data();
    void missingText();
    void captureThatCannotStart();
    void lostRecordingIsReported();
    void captureThatDiesIsNoticed();
    void extendedBoxAndResets();
    void markupLikeTextsShowAsTyped();
    void keysTypedByHabit_data();
    void keysTypedByHabit();
    void buttonsStayPut();
    void alarmOutlastsKeysTypedOn();
    void nextNameTypedAtTheEndBox();
    void nameTypedOnPastAlarm();
    void spaceOnResetAfterTab();
    void startQuestionSaysWho_data();
    void startQuestionSaysWho();
    void timeOutReplacesAlarm();
    void clocksKeepWallTimeAfterAStall();
};

void TestAnswerRecording::countdown_data()
{
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("bar");
    QTest::newRow("1 s") << false << 1 << "14:59" << 100;
    QTest::newRow("9 s, first bar point") << false << 9 << "14:51" << 99;
    QTest::newRow("51 s") << false << 51 << "14:09" << 95;
    QTest::newRow("360 s") << false << 360 << "09:00" << 60;
    QTest::newRow("899 s") << false << 899 << "00:01" << 1;
    QTest::newRow("extended 1 s") << true << 1 << "44:59" << 100;
    QTest::newRow("extended 26 s") << true << 26 << "44:34" << 100;
    QTest::newRow("extended 27 s") << true << 27 << "44:33" << 99;
    QTest::newRow("extended 1000 s") << true << 1000 << "28:20" << 63;
}

void TestAnswerRecording::countdown()
{
    QFETCH(bool, extended);
    QFETCH(int, ticks);
    QFETCH(QString, shown);
    QFETCH(int, bar);
    StandInPath path;
    ShiftStation s;
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), extended);
    QCOMPARE(phaseOf(*s.app), QStringLiteral("Answering"));
    QCOMPARE(s.app->LabelStudentTimer->text(), extended ? QStringLiteral("45:00") : QStringLiteral("15:00"));
    QCOMPARE(s.app->PbarStudent->value(), 100);
    QCOMPARE(s.app->timer_srudent_record->interval(), 1000);
    s.tick(ticks);
    QCOMPARE(s.app->LabelStudentTimer->text(), shown);
    QCOMPARE(s.app->PbarStudent->value(), bar);
    QCOMPARE(s.app->progress_student, bar);
    QCOMPARE(phaseOf(*s.app), QStringLiteral("Answering"));
}

void TestAnswerRecording::stoppedDuration_data()
{
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("duration");
    QTest::newRow("within the first second") << false << 0 << "00:00";
    QTest::newRow("754 s") << false << 754 << "12:34";
    QTest::newRow("extended 1000 s") << true << 1000 << "16:40";
    QTest::newRow("last second") << false << 899 << "14:59";
}

void TestAnswerRecording::stoppedDuration()
{
    QFETCH(bool, extended);
    QFETCH(int, ticks);
    QFETCH(QString, duration);
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    ClockWindow startClick;
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), extended);
    startClick.close();
    const QString started = a.LabelStartAnswer->text();
    s.tick(ticks);
    ClockWindow stopClick;
    stopAnswer(s);
    stopClick.close();

    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.seen().last().icon, QMessageBox::Information);
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
    QCOMPARE(a.LabelDurationAnswer->text(), QStringLiteral("Длительность -> ") + duration);
    QCOMPARE(a.TimeResult, duration);
    QVERIFY(a.TimeStop.contains(kClock));
    QCOMPARE(a.LaberStopAnswer->text(), QStringLiteral("Окончание -> ") + a.TimeStop);
    QCOMPARE(a.LabelStartAnswer->text(), started);
    QCOMPARE(a.LabelStudentTimer->text(), QStringLiteral("15:00"));
    QVERIFY(!a.checkBox->isChecked());
    QCOMPARE(a.student_count, 900);
    QCOMPARE(a.progress_student, 100);
    QVERIFY(!a.flag);
    QCOMPARE(a.focusWidget(), a.EditStudentName);
    QCOMPARE(a.EditStudentName->text(), QStringLiteral("Петров Пётр")); // stays for the next
    QVERIFY(!processRunning(QStringLiteral("ffmpeg")));
    QVERIFY(processRunning(QStringLiteral("arecord")));
    QString start, stop;
    compareOnlyLine(s.reportLines(), startClick, stopClick, duration, extended, &start, &stop);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(a.LabelStartAnswer->text(), QStringLiteral("Начало -> ") + start);
    QCOMPARE(a.LaberStopAnswer->text(), QStringLiteral("Окончание -> ") + stop);
}

void TestAnswerRecording::timeOut_data()
{
    QTest::addColumn<bool>("extended");
    QTest::newRow("normal") << false;
    QTest::newRow("extended") << true;
}

void TestAnswerRecording::timeOut()
{
    QFETCH(bool, extended);
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    ClockWindow startClick;
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), extended);
    startClick.close();
    const QString limit = extended ? QStringLiteral("45:00") : QStringLiteral("15:00");
    s.boxes.answer(QStringLiteral("Время собеседования истекло!"), QMessageBox::Ok);
    s.tick((extended ? 2700 : 900) - 1);
    QCOMPARE(a.LabelStudentTimer->text(), QStringLiteral("00:01"));
    ClockWindow lastTick;
    s.tick(1);
    lastTick.close();

    QTRY_COMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.seen().last().icon, QMessageBox::Warning);
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
    QVERIFY(a.centralwidget->isEnabled());
    QCOMPARE(a.focusWidget(), a.EditStudentName);
    QCOMPARE(a.LabelStudentTimer->text(), QStringLiteral("15:00"));
    QCOMPARE(a.LabelDurationAnswer->text(), QStringLiteral("Длительность -> ") + limit);
    QVERIFY(a.LaberStopAnswer->text().contains(
        QRegularExpression(QStringLiteral("^Окончание -> \\d\\d-\\d\\d-\\d\\d$"))));
    QVERIFY(!a.checkBox->isChecked());
    QCOMPARE(a.PbarStudent->value(), 100);
    QVERIFY(!processRunning(QStringLiteral("ffmpeg")));
    // The answer is in the report with the full time, its stop the moment
    // the time ran out by the test's clock.
    QString start, stop;
    compareOnlyLine(s.reportLines(), startClick, lastTick, limit, extended, &start, &stop);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(a.LaberStopAnswer->text(),
             QStringLiteral("Окончание -> ") + QString(stop).replace(QLatin1Char(':'), QLatin1Char('-')));
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestAnswerRecording::timeOutWhileStopQuestionIsOpen()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    s.tick(897);
    // The operator hesitates over the stop question; the real timer runs
    // the last seconds out inside its event loop, the answer is saved
    // meanwhile, and the Yes comes late. The time-out's box waits for it.
    const QString journal = recording::journalPathForReport(a.result);
    const auto answerSaved = [&journal] {
        for (const recording::JournalRecord &r : recording::readJournal(journal).records)
            if (r.event == recording::JournalRecord::Event::End &&
                r.kind == recording::JournalRecord::Kind::Answer)
                return true;
        return false;
    };
    QPointer<QMessageBox> question;
    QElapsedTimer sinceSaved;
    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes, [&] {
        question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!sinceSaved.isValid() && answerSaved())
            sinceSaved.start();
        // Long enough for the saving's news to reach the window.
        return sinceSaved.isValid() && sinceSaved.elapsed() > 500;
    });
    bool timedOut = false;
    bool overQuestion = false;
    s.boxes.answer(QStringLiteral("Время собеседования истекло!"), QMessageBox::Ok, [&] {
        timedOut = true;
        overQuestion = overQuestion || (question && question->isVisible());
        return true;
    });
    const int before = s.boxes.seen().size();
    click(a.BtnStopStudentRecord);
    QTRY_VERIFY(a.centralwidget->isEnabled()); // the time-out has been told

    QVERIFY(timedOut);
    QVERIFY2(!overQuestion, "the time-out's box opened over the stop question");
    QCOMPARE(s.boxes.seenTexts().mid(before),
             (QStringList{QStringLiteral("Остановить запись ответа обучающегося?"),
                          QStringLiteral("Время собеседования истекло!")}));
    QCOMPARE(s.boxes.pending(), 0);
    QVERIFY(!s.boxes.seenTexts().contains(QStringLiteral("Запись ответа обучающегося завершена!")));
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
    QVERIFY(a.centralwidget->isEnabled());
    QCOMPARE(a.LabelDurationAnswer->text(), QStringLiteral("Длительность -> 15:00"));
    QVERIFY(a.LaberStopAnswer->text().contains(QLatin1Char('-')));
    const QStringList lines = s.reportLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(QStringLiteral("Длительность: 15:00")));
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestAnswerRecording::reportOfAShift()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    const QString names[] = {QStringLiteral("Иван \"Ваня\" O'Neil"),
                             QStringLiteral("$HOME $(id) `id` ${x}"),
                             QStringLiteral("C:\\Users\\ученик \\n")};
    // Each line as expected less its times, and the test's own clock read
    // around the clicks (and the tick) that started and stopped it.
    struct Expected {
        QString line; // %1 the start, %2 the stop
        ClockWindow started, stopped;
    };
    QList<Expected> expected;
    const auto expect = [&](int n, const QString &name, const QString &cls,
                            const QString &duration, bool extended) {
        Expected e;
        e.line = QStringLiteral("%1) %2 - %3 класс - Начало: %4 - Окончание: %5 - "
                                "Длительность: %6 - %7")
                     .arg(n)
                     .arg(name, cls, QStringLiteral("%1"), QStringLiteral("%2"), duration,
                          extended ? QStringLiteral("Обучающийся с ОВЗ")
                                   : QStringLiteral("Обучающийся без ОВЗ"));
        expected << e;
    };

    expect(1, names[0], QStringLiteral("9 А"), QStringLiteral("01:01"), false);
    startAnswer(s, QStringLiteral("9 А"), names[0]);
    expected.last().started.close();
    s.tick(61);
    expected.last().stopped = ClockWindow();
    stopAnswer(s);
    expected.last().stopped.close();

    expect(2, names[1], QStringLiteral("10/Б"), QStringLiteral("01:40"), true);
    startAnswer(s, QStringLiteral("10/Б"), names[1], true);
    expected.last().started.close();
    s.tick(100);
    expected.last().stopped = ClockWindow();
    stopAnswer(s);
    expected.last().stopped.close();

    expect(3, names[2], QStringLiteral(" 11 "), QStringLiteral("15:00"), false);
    startAnswer(s, QStringLiteral(" 11 "), names[2]);
    expected.last().started.close();
    s.boxes.answer(QStringLiteral("Время собеседования истекло!"), QMessageBox::Ok);
    s.tick(899);
    expected.last().stopped = ClockWindow();
    s.tick(1);
    expected.last().stopped.close();

    const QStringList lines = s.reportLines();
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
        QString start, stop;
        const QString outside = timesOutsideTheTestsClock(lines[i], expected[i].started,
                                                          expected[i].stopped, &start, &stop);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
        QCOMPARE(lines[i], expected[i].line.arg(start, stop));
    }
    QCOMPARE(a.StudentNumber, 3);
    // Each answer in its own class folder, inside the recordings folder.
    const QDir recordings(a.disk.recordingsFolder());
    QCOMPARE(recordings.entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("10_Б"), QStringLiteral("9_А"), QStringLiteral("_11_")}));
    QVERIFY(QDir(recordings.filePath(QStringLiteral("10_Б")))
                .entryList(QDir::Files).first().endsWith(QStringLiteral("-ОВЗ.mp3")));
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestAnswerRecording::missingText_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("name");
    QTest::newRow("class") << "" << "Петров";
    QTest::newRow("name") << "9" << "";
}

void TestAnswerRecording::missingText()
{
    QFETCH(QString, className);
    QFETCH(QString, name);
    StandInPath path;
    ShiftStation s;
    s.boxes.answer(QStringLiteral("Заполните поля данных перед началом записи!"), QMessageBox::Ok);
    startAnswer(s, className, name);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(phaseOf(*s.app), QStringLiteral("ShiftRecording"));
    QCOMPARE(s.app->focusWidget(), s.app->EditStudentClass);
    QCOMPARE(s.app->StudentNumber, 0);
    QVERIFY(!processRunning(QStringLiteral("ffmpeg")));
}

void TestAnswerRecording::captureThatCannotStart()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    {
        StandInPath noFfmpeg({QStringLiteral("ffmpeg")});
        s.boxes.answer(QStringLiteral("Не удалось запустить программу записи звука ffmpeg"),
                       QMessageBox::Ok);
        startAnswer(s, QStringLiteral("9"), QStringLiteral("Петров"));
    }
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
    QCOMPARE(a.StudentNumber, 0);
    QCOMPARE(a.LabelStudentTimer->text(), QStringLiteral("15:00"));
    // The next answer gets number 1.
    startAnswer(s, QStringLiteral("9"), QStringLiteral("Петров"));
    stopAnswer(s);
    QVERIFY(s.reportLines().value(0).startsWith(QStringLiteral("1) Петров - 9 класс")));
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestAnswerRecording::lostRecordingIsReported()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    startAnswer(s, QStringLiteral("9"), QStringLiteral("Петров"));
    const QString shown = a.LabelStudentFileAddress->text().section(QStringLiteral(" -> "), 1);
    const QString file = a.disk.home() + shown;
    QTRY_VERIFY(QFileInfo(file).size() > 0);
    QVERIFY(QFile::remove(file));

    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Запись ответа не сохранена"), QMessageBox::Ok);
    click(a.BtnStopStudentRecord);
    QTRY_COMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.seen().last().icon, QMessageBox::Warning);
    QVERIFY(s.boxes.seen().last().text.contains(file));
    QVERIFY(!s.boxes.seenTexts().contains(QStringLiteral("Запись ответа обучающегося завершена!")));
    QCOMPARE(s.reportLines().size(), 1); // the student did answer
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestAnswerRecording::captureThatDiesIsNoticed()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    startAnswer(s, QStringLiteral("9"), QStringLiteral("Петров"));
    QTRY_VERIFY(QFileInfo(shownFile(s, a.LabelStudentFileAddress)).size()
                >= recording::minimumAudioBytes);
    for (int pid : processIds(QStringLiteral("ffmpeg")))
        ::kill(pid, SIGKILL);

    // The real timer ticks on; the operator is told, once, and the
    // countdown goes on while the warning is open.
    QString shownWhenTold;
    s.boxes.answer(QStringLiteral("Запись ответа остановилась"), QMessageBox::Ok, [&] {
        if (shownWhenTold.isEmpty())
            shownWhenTold = a.LabelStudentTimer->text();
        return a.LabelStudentTimer->text() != shownWhenTold;
    });
    QTRY_VERIFY_WITH_TIMEOUT(s.boxes.pending() == 0, 15000);
    QVERIFY(s.boxes.seen().last().informative.contains(a.disk.home()));
    QCOMPARE(phaseOf(a), QStringLiteral("Answering"));
    const int boxesSoFar = s.boxes.seen().size();
    QTest::qWait(2500);
    QCOMPARE(s.boxes.seen().size(), boxesSoFar); // no second warning

    // The stop says the file holds only part of the answer.
    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("только часть ответа"), QMessageBox::Ok);
    click(a.BtnStopStudentRecord);
    QTRY_COMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.reportLines().size(), 1);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestAnswerRecording::extendedBoxAndResets()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    a.checkBox->click();
    QCOMPARE(a.LabelStudentTimer->text(), QStringLiteral("45:00"));
    a.checkBox->click();
    QCOMPARE(a.LabelStudentTimer->text(), QStringLiteral("15:00"));

    // While an answer runs neither the box nor the shift can change.
    startAnswer(s, QStringLiteral("9"), QStringLiteral("Петров"), true);
    QVERIFY(!a.checkBox->isEnabled());
    QVERIFY(!a.BtnStopMainRecord->isEnabled());
    QVERIFY(!a.BtnResetClass->isEnabled() && !a.BtnResetName->isEnabled());
    stopAnswer(s);
    QVERIFY(!a.checkBox->isChecked());

    click(a.BtnResetClass);
    QVERIFY(a.EditStudentClass->text().isEmpty());
    QCOMPARE(a.focusWidget(), a.EditStudentClass);
    click(a.BtnResetName);
    QVERIFY(a.EditStudentName->text().isEmpty());
    QCOMPARE(a.focusWidget(), a.EditStudentName);
}

void TestAnswerRecording::markupLikeTextsShowAsTyped()
{
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;
    acceptSoundTest(s);
    startShift(s, QStringLiteral("<b>2"), QStringLiteral("<i>1"), QStringLiteral("14"));
    startAnswer(s, QStringLiteral("<u>9"), QStringLiteral("<b>Иванов"));
    QCOMPARE(phaseOf(a), QStringLiteral("Answering"));
    const QString shift = drawnText(a.LabelMainFileAddress);
    const QString answer = drawnText(a.LabelStudentFileAddress);
    QVERIFY2(shift.startsWith(QStringLiteral(
                 "Адрес файла записи смены -> /Музыка/ТАЛВО/<b>2смена-<i>1поток-14кабинет-")),
             qPrintable(shift));
    QVERIFY2(answer.startsWith(QStringLiteral("Файл записи -> /Музыка/ТАЛВО/<u>9/<b>Иванов-")),
             qPrintable(answer));
    // And the files are where the labels say.
    QVERIFY(QFileInfo(shownFile(s, a.LabelMainFileAddress)).isFile());
    QVERIFY(QFileInfo(shownFile(s, a.LabelStudentFileAddress)).isFile());
    stopAnswer(s);
    stopShift(s);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestAnswerRecording::keysTypedByHabit_data()
{
    QTest::addColumn<bool>("answering"); // else a shift with no answer
    // Just before: "" nothing, "no" the stop question answered No with the
    // mouse, "click" the stop button clicked, the keys then typed into the
    // question.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("keys");
    for (const bool answering : {true, false}) {
        const QString during = answering ? QStringLiteral("answer: ") : QStringLiteral("shift: ");
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(during + QLatin1String(name))) << answering;
        };
        row("the next name typed") << "" << "Андреев Дмитрий";
        row("Space, then Enter") << "" << " \n";
        row("Space, then Д") << "" << " Д";
        row("after No to the stop question, Space and Enter") << "no" << " \n";
        row("after No to the stop question, the next name") << "no" << "Андреев Дмитрий";
        row("the name typed into the stop question") << "click" << "Андреев Дмитрий";
        row("Д, then Enter in the stop question") << "click" << "Д\n";
    }
}

void TestAnswerRecording::keysTypedByHabit()
{
    QFETCH(bool, answering);
    QFETCH(QString, before);
    QFETCH(QString, keys);
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    if (answering)
        startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    QAbstractButton *stop = answering ? a.BtnStopStudentRecord : a.BtnStopMainRecord;
    const QString question = answering ? QStringLiteral("Остановить запись ответа обучающегося?")
                                       : QStringLiteral("Остановить основную запись смены?");
    const auto questionsAsked = [&] { return s.boxes.seenTexts().count(question); };

    if (before == QLatin1String("no")) {
        s.boxes.answer(question, QMessageBox::No);
        click(stop);
        QCOMPARE(questionsAsked(), 1);
    }
    Typist typist(&a, keys);
    // A question the keys leave open is answered No once they are typed.
    s.boxes.answerEvery(question, QMessageBox::No, [&] { return typist.finished(); });
    typist.start();
    if (before == QLatin1String("click"))
        click(stop);
    QTRY_VERIFY(typist.finished());
    QTRY_VERIFY(!QApplication::activeModalWidget());

    // The recording goes on and can still be stopped; nothing was reported.
    const QString capture = answering ? QStringLiteral("ffmpeg") : QStringLiteral("arecord");
    QVERIFY2(processRunning(capture), qPrintable(capture));
    QVERIFY(stop->isEnabled());
    QCOMPARE(phaseOf(a), answering ? QStringLiteral("Answering") : QStringLiteral("ShiftRecording"));
    QCOMPARE(s.reportLines(), QStringList());
    // No key asked the question; only the mouse did.
    QCOMPARE(questionsAsked(), before.isEmpty() ? 0 : 1);
    QVERIFY(QApplication::focusWidget() != a.BtnStopStudentRecord);
    QVERIFY(QApplication::focusWidget() != a.BtnStopMainRecord);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestAnswerRecording::buttonsStayPut()
{
    StandInPath path;
    Station s;
    ExampleApp &a = *s.app;
    const QList<int> untested = buttonRows(a);

    // The sound test's bar shows and goes.
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Вас устраивает качество записи?"), QMessageBox::Yes);
    click(a.BtnStartTestRecord);
    QCOMPARE(phaseOf(a), QStringLiteral("Testing"));
    QCOMPARE(buttonRows(a), untested);
    while (a.step < 90)
        a.update_func();
    QTRY_VERIFY(QFileInfo(a.disk.testRecordingPath()).size() >= recording::minimumAudioBytes);
    lastSoundTestTick(a);
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
    QCOMPARE(buttonRows(a), untested);

    // The shift's and the answer's bars: "Завершить запись" above all.
    startShift(s);
    const int stopShiftY = a.BtnStopMainRecord->mapTo(&a, QPoint()).y();
    QCOMPARE(buttonRows(a), untested);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    QCOMPARE(phaseOf(a), QStringLiteral("Answering"));
    QVERIFY(a.PbarStudent->isVisible());
    QCOMPARE(a.BtnStopMainRecord->mapTo(&a, QPoint()).y(), stopShiftY);
    QCOMPARE(buttonRows(a), untested);
    stopAnswer(s);
    QVERIFY(a.PbarStudent->isHidden()); // still hidden between answers
    QCOMPARE(a.BtnStopMainRecord->mapTo(&a, QPoint()).y(), stopShiftY);
    QCOMPARE(buttonRows(a), untested);
    stopShift(s);
    QCOMPARE(buttonRows(a), untested);
}

void TestAnswerRecording::alarmOutlastsKeysTypedOn()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    // The operator is typing when a fault's box comes up unasked.
    s.boxes.answer(QStringLiteral("Тестовая неполадка"), QMessageBox::Ok, [] { return false; });
    a.alarms.raise(QStringLiteral("test"), QStringLiteral("Тестовая неполадка."));
    QTRY_VERIFY(a.alarms.box() && a.alarms.box()->isVisible());
    Typist typing(&a, QStringLiteral(" \n \n"));
    typing.start();
    QTRY_VERIFY(typing.finished());
    QVERIFY2(a.alarms.box() && a.alarms.box()->isVisible(), "closed by keys typed on");
    // Once it has been in view a moment, Enter closes it as usual.
    QTest::qWait(AlarmBoard::keyGraceMs);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!a.alarms.box());
    a.alarms.clear(QStringLiteral("test"));
}

// The operator stops an answer and types the next student's name at once,
// while the box that ends the answer comes up: the box stays until she
// presses Enter after reading it, and the name typed then replaces the last.
void TestAnswerRecording::nextNameTypedAtTheEndBox()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр Иванович"));
    QTRY_VERIFY(QFileInfo(shownFile(s, a.LabelStudentFileAddress)).size() >=
                recording::minimumAudioBytes);
    const QString next = QStringLiteral("Сидорова Анна");
    Typist typing(&a, next);
    bool openAfterTyping = false;
    bool enterPressed = false;
    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    // Closed by the operator's own Enter, never by the answerer.
    s.boxes.answer(QStringLiteral("Запись ответа обучающегося завершена!"), QMessageBox::Ok, [&] {
        if (!openAfterTyping) {
            typing.start();
            openAfterTyping = true;
            return false;
        }
        if (typing.finished() && !enterPressed) {
            enterPressed = true;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        return false;
    });
    click(a.BtnStopStudentRecord);
    QTRY_VERIFY(enterPressed);
    QTRY_VERIFY(!QApplication::activeModalWidget() && a.centralwidget->isEnabled());
    QCOMPARE(s.boxes.pending(), 1); // the end box's answer, never pressed
    // Nothing typed at the box reached the name.
    QCOMPARE(a.EditStudentName->text(), QStringLiteral("Петров Пётр Иванович"));
    Typist again(&a, next);
    again.start();
    QTRY_VERIFY(again.finished());
    QCOMPARE(a.EditStudentName->text(), next);
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestAnswerRecording::nameTypedOnPastAlarm()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    QApplication::setActiveWindow(&a);
    a.EditStudentName->setFocus();
    s.boxes.answer(QStringLiteral("Тестовая неполадка"), QMessageBox::Ok, [] { return false; });
    // Over five seconds of typing; the alarm comes unasked in the middle of it.
    const QString name = QStringLiteral("Орлова Вера Николаевна, 9 Б класс");
    Typist typing(&a, name);
    typing.start();
    QTimer::singleShot(700, &a, [&a] {
        a.alarms.raise(QStringLiteral("answer-test"), QStringLiteral("Тестовая неполадка."));
    });
    QTRY_VERIFY_WITH_TIMEOUT(typing.finished(), 15000);
    QVERIFY2(a.alarms.box() && a.alarms.box()->isVisible(), "closed by keys typed on");
    QCOMPARE(a.EditStudentName->text(), name);
    // While the fault lasts, the window's title says so, box or no box.
    QVERIFY(a.windowTitle().startsWith(QStringLiteral("Станция записи ответов ТАЛВО — ")));
    QVERIFY(a.windowTitle().contains(QStringLiteral("ответа")));
    a.alarms.box()->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!a.alarms.box());
    QVERIFY(a.windowTitle().contains(QStringLiteral("ответа")));
    a.alarms.clear(QStringLiteral("answer-test"));
    QCOMPARE(a.windowTitle(), QStringLiteral("Станция записи ответов ТАЛВО"));
}

void TestAnswerRecording::spaceOnResetAfterTab()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    QApplication::setActiveWindow(&a);
    a.EditStudentClass->setFocus();
    typeAtFocus(QStringLiteral("9 А"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The order of the form stays: Tab goes on to the class's "Сброс".
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(a.BtnResetClass));
    // The name typed on by habit: its blank must not press the button.
    typeAtFocus(QStringLiteral("Анна Иванова"));
    QCOMPARE(a.EditStudentClass->text(), QStringLiteral("9 А"));
    // A click still clears the class, as it is meant to.
    click(a.BtnResetClass);
    QCOMPARE(a.EditStudentClass->text(), QString());
}

void TestAnswerRecording::startQuestionSaysWho_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("said");
    QTest::newRow("15 minutes") << "9 А" << "Петров Пётр Иванович" << false
                                << "9 А — Петров Пётр Иванович, 15 минут";
    QTest::newRow("ОВЗ, 45 minutes") << "10 Б" << "Анна" << true << "10 Б — Анна, 45 минут";
    QTest::newRow("no class typed") << "" << "Анна" << false
                                    << "класс не указан — Анна, 15 минут";
}

void TestAnswerRecording::startQuestionSaysWho()
{
    QFETCH(QString, className);
    QFETCH(QString, name);
    QFETCH(bool, extended);
    QFETCH(QString, said);
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    a.EditStudentClass->setText(className);
    a.EditStudentName->setText(name);
    if (extended)
        a.checkBox->click();
    s.boxes.answer(QStringLiteral("Начать запись ответа обучающегося?"), QMessageBox::No);
    click(a.BtnStartStudentRecord);
    QTRY_COMPARE(s.boxes.pending(), 0);
    const ModalAnswerer::Box &box = s.boxes.seen().last();
    QCOMPARE(box.text, QStringLiteral("Начать запись ответа обучающегося?"));
    QCOMPARE(box.informative, said);
}

void TestAnswerRecording::timeOutReplacesAlarm()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    const QString text = QStringLiteral("Тестовая неполадка.");
    s.boxes.answer(QStringLiteral("Тестовая неполадка"), QMessageBox::Ok, [] { return false; });
    // Keys of their own: the recordings' watches mind theirs meanwhile.
    a.alarms.raise(QStringLiteral("answer-test"), text, QStringLiteral("Запись ответа: тест"));
    a.alarms.raise(QStringLiteral("shift-test"), text, QStringLiteral("Запись смены: тест"));
    QTRY_VERIFY(a.alarms.box() && a.alarms.box()->isVisible());
    bool alarmOpenMeanwhile = true;
    s.boxes.answer(QStringLiteral("Время собеседования истекло!"), QMessageBox::Ok, [&] {
        alarmOpenMeanwhile = a.alarms.box() != nullptr;
        return true;
    });
    s.tick(900);
    QTRY_COMPARE(s.boxes.pending(), 1); // the alarm's own, never pressed
    QVERIFY2(!alarmOpenMeanwhile, "the time-out's box stacked on the alarm");
    // What still concerns the shift comes back; the ended answer is gone.
    QTRY_VERIFY(a.alarms.box() && a.alarms.box()->isVisible());
    QVERIFY(a.alarms.box()->informativeText().contains(QStringLiteral("Запись смены")));
    QVERIFY(!a.alarms.box()->informativeText().contains(QStringLiteral("Запись ответа")));
    a.alarms.clear(QStringLiteral("shift-test"));
    a.alarms.box()->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!a.alarms.box());
}

void TestAnswerRecording::clocksKeepWallTimeAfterAStall()
{
    StandInPath path;
    ShiftStation s;
    ExampleApp &a = *s.app;
    const auto secondsOf = [](const QString &clock, const QString &format) {
        return QTime(0, 0).secsTo(QTime::fromString(clock, format));
    };
    const QString hms = QStringLiteral("hh:mm:ss");
    const QString ms = QStringLiteral("mm:ss");
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    const int shiftAtStart = secondsOf(a.LabelMainTimer->text(), hms);
    QTest::qWait(1500);
    // The window's thread is held for 4 s, as by a slow disk: the timers
    // cannot tick meanwhile, and Qt makes up for it with one tick.
    QThread::msleep(4000);
    QTest::qWait(1500);
    const int answerSeconds =
        int(a.time_start_answer.msecsTo(QDateTime::currentDateTime()) / 1000);
    QVERIFY(answerSeconds >= 6);
    // Both clocks show the seconds that passed, the stall's among them.
    QVERIFY2(qAbs(900 - secondsOf(a.LabelStudentTimer->text(), ms) - answerSeconds) <= 1,
             qPrintable(a.LabelStudentTimer->text()));
    QVERIFY2(qAbs(secondsOf(a.LabelMainTimer->text(), hms) - shiftAtStart - answerSeconds) <= 1,
             qPrintable(a.LabelMainTimer->text()));
    stopAnswer(s);
    QVERIFY2(qAbs(secondsOf(a.TimeResult, ms) - answerSeconds) <= 1, qPrintable(a.TimeResult));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Qt's own words in Russian, as the package's recommended translations
    // give them: the question boxes' buttons then carry Russian letters.
    QTranslator qtWords;
    if (qtWords.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtWords);
    else
        qWarning("qtbase_ru not found: the boxes' buttons keep their English words");
    TestAnswerRecording test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_answer_recording.moc"

