// The whole station as an operator meets it: the real window, real clicks and
// typing, the real modal boxes, the real one-second timers, and the real
// arecord, lame, ffmpeg and ffplay recording a PulseAudio server of the
// test's own (its 440 Hz tone for the sound test; for the shift, a student
// speaking, so that each answer's minutes can be told apart in the shift's
// recording). Every recording is judged by ffprobe and ffmpeg. Then the
// shift the station recorded goes through the real hand-over program:
// checked (each answer found in the shift's recording), copied to an exFAT
// stick and verified there, and an answer deleted in a copy of the folder
// is restored from the shift's recording.

#include "app/station_fixture.h"
#include "handover/exfat_stick.h"
#include "handover/program_run.h"
#include "handover/shift_check.h"
#include "handover/storable_names.h"
#include "support/media_probe.h"
#include "support/private_mounts.h"
#include "support/voice_fixture.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTime>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace testsupport;

namespace {

// Digital silence reads about -91 dB and the tone about -9 dB; a recording
// that holds the tone lies well above this line.
const double kToneFloorDb = -40.0;

const QString kTalvo = QStringLiteral("/Музыка/ТАЛВО/");

// Set by main before Qt starts: the test may mount an exFAT stick.
bool g_canMount = false;

// The room's sound while the shift records: longer than the shift.
constexpr int kRoomSeconds = 60;

// Copies the folder `from` into `to` with everything below it, files only.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QFileInfo &entry :
         source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target)
                          : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// "MM:SS" or "HH:MM:SS" as seconds; -1 when the text is neither.
int clockSeconds(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:(\\d\\d):)?(\\d\\d):(\\d\\d)$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

// The text after a label's fixed prefix; a null string when the prefix is
// not there, so that a wrong label never passes as an empty value.
QString after(const QString &prefix, const QString &text)
{
    return text.startsWith(prefix) ? text.mid(prefix.size()) : QString();
}

// Everything the operator can see of the window, widget by widget.
QStringList snapshot(const ExampleApp &a)
{
    QStringList s{phaseOf(a), QString::number(a.centralwidget->isEnabled())};
    for (const QWidget *w : a.findChildren<QWidget *>()) {
        QString line = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                       w->objectName() + QLatin1Char(' ') +
                       QString::number(w->isEnabledTo(a.centralwidget)) +
                       QString::number(w->isHidden()) + QLatin1Char(' ') + w->styleSheet();
        if (const auto *l = qobject_cast<const QLabel *>(w))
            line += QLatin1Char(' ') + l->text();
        else if (const auto *e = qobject_cast<const QLineEdit *>(w))
            line += QLatin1Char(' ') + e->text();
        else if (const auto *p = qobject_cast<const QProgressBar *>(w))
            line += QLatin1Char(' ') + QString::number(p->value());
        else if (const auto *c = qobject_cast<const QCheckBox *>(w))
            line += QLatin1Char(' ') + QString::number(c->isChecked());
        s << line;
    }
    return s;
}

// Types `text` key by key into `widget`. QTest::keyClicks knows only ASCII;
// a Cyrillic letter comes as the key of its capital with the letter as text,
// as a Russian keyboard layout delivers it.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, static_cast<Qt::Key>(c.toUpper().unicode()),
                            QString(c), Qt::NoModifier);
}

// Clicks a check box on its indicator, where an operator aims.
void clickCheckBox(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    option.icon = box->icon();
    option.iconSize = box->iconSize();
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// What the window showed of one finished answer, and where it went.
struct ShownAnswer {
    QString file;  // full path on disk
    QString start; // "HH:MM:SS"
    QString stop;
    QString duration; // "MM:SS"
    int counted = -1; // the duration in seconds
    // The test's own clock around the start click and the stop click.
    ClockWindow started, stopped;
};

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void soundTest();
    void shiftWithTwoAnswers();
    void handOverOfTheShift();
    void closeGuardWithRunningShift();

private:
    // Runs one answer through the window: types it, starts it, lets the
    // countdown reach `waitUntil`, stops it; checks the recording.
    void recordAnswer(const QString &className, const QString &name, bool extended,
                      const QString &waitUntil, ShownAnswer *shown);
    // Judges an answer's file by its length and loudness. Called once the
    // shift has stopped: the probes block the event loop, and a blocked loop
    // would hold back the shift clock that the shift's file is judged by.
    void checkAnswerRecording(const ShownAnswer &shown);
    // Types the shift's numbers and starts it with Yes; returns the stem of
    // its file names read off the window.
    QString startShift(const QString &shift, const QString &stream, const QString &room);
    // The boxes seen since `from`.
    QStringList boxesSince(int from) const { return m_station->boxes.seenTexts().mid(from); }

    std::unique_ptr<Station> m_station;
    ExampleApp *app = nullptr;
    QString m_home;
    bool m_broken = false;
    // The shift clock's last shown value, in seconds.
    int m_shownShiftSeconds = -1;
    // The shift recorded, for the hand-over.
    QString m_report;
    ShownAnswer m_answers[2];
    QString m_noStick; // why no exFAT stick can be had here
    // The test's own sound server, and the room's sound played into it.
    std::unique_ptr<PrivatePulse> m_pulse;
    std::unique_ptr<SinkPlayer> m_room;
    QTemporaryDir m_sounds;
};

void TestEndToEnd::initTestCase()
{
    // A server of its own: the room's sound played into it reaches no
    // other test.
    m_pulse = std::make_unique<PrivatePulse>();
    QVERIFY2(m_pulse->started(), "the test's PulseAudio server did not start");
    m_station = std::make_unique<Station>();
    app = m_station->app.get();
    m_home = m_station->home->path();
    QVERIFY(app->passedPlatformGate());
    QVERIFY(QTest::qWaitForWindowExposed(app));
    m_noStick = exfatUnavailable(g_canMount);
    // Runs after the window's own handler: what the clock shows at each tick.
    connect(app->timer_main_record, &QTimer::timeout, this,
            [this] { m_shownShiftSeconds = clockSeconds(app->LabelMainTimer->text()); });
}

void TestEndToEnd::cleanup()
{
    // The story builds on itself: after a failure the later steps would only
    // repeat it.
    if (QTest::currentTestFailed())
        m_broken = true;
}

void TestEndToEnd::cleanupTestCase()
{
    // The station ends whatever a failed step left recording.
    m_station.reset();
    m_room.reset();
    m_pulse.reset();
}

void TestEndToEnd::soundTest()
{
    Station &s = *m_station;
    const int firstBox = s.boxes.seen().size();
    QCOMPARE(boxesSince(0),
             QStringList{QStringLiteral(
                 "Перед началом тестовой записи убедитесь в корректности выбора устройства захвата "
                 "звука и его настроек в регуляторе громкости PulseAudio!")});
    const QString testFile = m_home + QStringLiteral("/test-record-talvo.mp3");

    // No leaves everything as it was.
    QCOMPARE(phaseOf(*app), QStringLiteral("Untested"));
    const QStringList before = snapshot(*app);
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::No);
    QTest::mouseClick(app->BtnStartTestRecord, Qt::LeftButton);
    QVERIFY2(s.boxes.pending() == 0, "the test question was not asked");
    QCOMPARE(snapshot(*app), before);
    QVERIFY2(app->centralwidget->isEnabled(), "form left greyed out after No");
    QVERIFY2(!QFileInfo::exists(testFile), "No still recorded");
    QVERIFY2(!processRunning(QStringLiteral("arecord")), "No still started arecord");

    QList<int> barValues;
    connect(app->PbarTestRecord, &QProgressBar::valueChanged, this,
            [&barValues](int v) { barValues << v; });

    // One run of the test up to the quality question, answered `verdict`.
    struct AtQuestion {
        bool asked = false;
        bool barHidden = false;
        bool ffplayRunning = false;
        bool captureRunning = true;
        QList<int> barValues;
        QString label;
        QString labelStyle;
    };
    const auto runTest = [&](QMessageBox::StandardButton verdict, AtQuestion *at) {
        barValues.clear();
        s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
        s.boxes.answer(QStringLiteral("Вас устраивает качество записи?"), verdict, [&, at] {
            at->asked = true;
            at->barHidden = app->PbarTestRecord->isHidden();
            at->ffplayRunning = processRunning(QStringLiteral("ffplay"));
            at->captureRunning =
                processRunning(QStringLiteral("arecord")) || processRunning(QStringLiteral("lame"));
            at->barValues = barValues;
            at->label = app->LabelTestInfo->text();
            at->labelStyle = app->LabelTestInfo->styleSheet();
            return true;
        });
        QTest::mouseClick(app->BtnStartTestRecord, Qt::LeftButton);
    };
    const QList<int> climb{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0};

    // Yes, then No to the quality: back to untested.
    AtQuestion first;
    runTest(QMessageBox::No, &first);
    QCOMPARE(app->PbarTestRecord->value(), 10);
    QVERIFY2(!app->PbarTestRecord->isHidden(), "bar not shown when the test starts");
    QCOMPARE(phaseOf(*app), QStringLiteral("Testing"));
    QCOMPARE(app->LabelTestInfo->text(), QStringLiteral("Идет тестовая запись звука..."));
    QTRY_VERIFY2_WITH_TIMEOUT(processRunning(QStringLiteral("arecord")) &&
                                  processRunning(QStringLiteral("lame")),
                              "the test capture arecord | lame does not run", 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(app->PbarTestRecord->value() >= 30, "the bar does not climb", 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(first.asked && s.boxes.pending() == 0,
                              "the quality question did not come", 20000);
    QCOMPARE(first.barValues, climb);
    QVERIFY2(first.barHidden, "bar still shown at the quality question");
    QVERIFY2(first.ffplayRunning, "ffplay not playing during the quality question");
    QVERIFY2(!first.captureRunning, "the test capture still runs during the quality question");
    QCOMPARE(first.label, QStringLiteral("Идет прослушивание тестовой записи..."));
    QCOMPARE(first.labelStyle, QStringLiteral("color: rgb(0, 170, 0);"));
    QCOMPARE(app->LabelTestInfo->text(), QStringLiteral("Тестовая запись не выполнялась!"));
    QCOMPARE(app->LabelTestInfo->styleSheet(), QStringLiteral("color: rgb(255, 85, 0);"));
    QCOMPARE(phaseOf(*app), QStringLiteral("Untested"));
    QTRY_VERIFY2_WITH_TIMEOUT(!processRunning(QStringLiteral("ffplay")),
                              "ffplay still plays after No", 5000);
    QVERIFY2(QFileInfo(testFile).isFile(), "the rejected test left no file");
    const QDateTime firstWrite = QFileInfo(testFile).lastModified();

    // Once more, accepted.
    AtQuestion second;
    runTest(QMessageBox::Yes, &second);
    QCOMPARE(app->PbarTestRecord->value(), 10);
    QCOMPARE(phaseOf(*app), QStringLiteral("Testing"));
    QTRY_VERIFY2_WITH_TIMEOUT(second.asked && s.boxes.pending() == 0,
                              "the quality question did not come again", 20000);
    QCOMPARE(second.barValues, climb);
    QVERIFY2(second.barHidden, "bar still shown at the second quality question");
    QVERIFY2(second.ffplayRunning, "ffplay not playing during the second quality question");

    QCOMPARE(phaseOf(*app), QStringLiteral("Ready"));
    QCOMPARE(app->LabelTestInfo->text(), QStringLiteral("Тестовая запись выполнена!"));
    QCOMPARE(app->LabelTestInfo->styleSheet(), QStringLiteral("color: rgb(0, 170, 0);"));
    QVERIFY2(app->focusWidget() == app->EditChange, "focus not in the shift number");
    QVERIFY2(QFileInfo(m_home + kTalvo).isDir(), "no recordings folder after the test");
    QTRY_VERIFY2_WITH_TIMEOUT(!processRunning(QStringLiteral("ffplay")),
                              "ffplay still plays after Yes", 5000);

    const QFileInfo test(testFile);
    QVERIFY2(test.lastModified() > firstWrite, "the second test did not rewrite the file");
    const double seconds = mediaDurationSeconds(testFile);
    const double volume = meanVolumeDb(testFile);
    qInfo("test recording: %.3f s, %.1f dB", seconds, volume);
    QVERIFY2(std::abs(seconds - 9.0) <= 1.5,
             qPrintable(QStringLiteral("test recording lasts %1 s, not about 9").arg(seconds)));
    QVERIFY2(volume > kToneFloorDb,
             qPrintable(QStringLiteral("test recording is silent: %1 dB").arg(volume)));

    QCOMPARE(boxesSince(firstBox),
             (QStringList{QStringLiteral("Провести тестовую запись звука?"),
                          QStringLiteral("Провести тестовую запись звука?"),
                          QStringLiteral("Вас устраивает качество записи?"),
                          QStringLiteral("Провести тестовую запись звука?"),
                          QStringLiteral("Вас устраивает качество записи?")}));
    QCOMPARE(s.boxes.unexpected(), 0);
}

QString TestEndToEnd::startShift(const QString &shift, const QString &stream, const QString &room)
{
    Station &s = *m_station;
    typeText(app->EditChange, shift);
    typeText(app->EditFlow, stream);
    typeText(app->EditRoom, room);
    if (app->EditChange->text() != shift || app->EditFlow->text() != stream ||
        app->EditRoom->text() != room)
        return QString();
    s.boxes.answer(QStringLiteral("Начать основную запись смены?"), QMessageBox::Yes);
    QTest::mouseClick(app->BtnStartMainRecord, Qt::LeftButton);
    const QRegularExpression shown(
        QStringLiteral("^Адрес файла записи смены -> /Музыка/ТАЛВО/(%1смена-%2поток-%3кабинет-"
                       "(\\d{1,2}\\.\\d{1,2}\\.\\d{4})-\\d\\d-\\d\\d-\\d\\d)\\.mp3$")
            .arg(QRegularExpression::escape(shift), QRegularExpression::escape(stream),
                 QRegularExpression::escape(room)));
    const QRegularExpressionMatch m = shown.match(app->LabelMainFileAddress->text());
    const QDate today = QDate::currentDate();
    if (!m.hasMatch() ||
        m.captured(2) !=
            QStringLiteral("%1.%2.%3").arg(today.day()).arg(today.month()).arg(today.year()))
        return QString();
    return m.captured(1);
}

void TestEndToEnd::recordAnswer(const QString &className, const QString &name, bool extended,
                                const QString &waitUntil, ShownAnswer *shown)
{
    Station &s = *m_station;
    const int firstBox = s.boxes.seen().size();
    const int limit = extended ? 2700 : 900;

    // The fields keep the last answer's class and name; the operator clears
    // them with their reset buttons.
    QTest::mouseClick(app->BtnResetClass, Qt::LeftButton);
    QTest::mouseClick(app->BtnResetName, Qt::LeftButton);
    QVERIFY2(app->EditStudentClass->text().isEmpty() && app->EditStudentName->text().isEmpty(),
             "the reset buttons left text behind");
    typeText(app->EditStudentClass, className);
    typeText(app->EditStudentName, name);
    QCOMPARE(app->EditStudentClass->text(), className);
    QCOMPARE(app->EditStudentName->text(), name);
    QVERIFY(!app->checkBox->isChecked());
    if (extended) {
        clickCheckBox(app->checkBox);
        QVERIFY2(app->checkBox->isChecked(), "the click did not tick the box");
    }
    QCOMPARE(app->LabelStudentTimer->text(),
             extended ? QStringLiteral("45:00") : QStringLiteral("15:00"));

    s.boxes.answer(QStringLiteral("Начать запись ответа обучающегося?"), QMessageBox::Yes);
    shown->started = ClockWindow();
    QTest::mouseClick(app->BtnStartStudentRecord, Qt::LeftButton);
    shown->started.close();
    QCOMPARE(phaseOf(*app), QStringLiteral("Answering"));
    const QString folder =
        m_home + kTalvo + QString(className).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QRegularExpression fileShown(
        QStringLiteral("^Файл записи -> /Музыка/ТАЛВО/%1/%2-\\d\\d-\\d\\d-\\d\\d%3\\.mp3$")
            .arg(QRegularExpression::escape(QFileInfo(folder).fileName()),
                 QRegularExpression::escape(
                     QString(name).replace(QLatin1Char(' '), QLatin1Char('_'))),
                 extended ? QStringLiteral("-ОВЗ") : QString()));
    const QString label = app->LabelStudentFileAddress->text();
    QVERIFY2(fileShown.match(label).hasMatch(), qPrintable(QStringLiteral("shown: ") + label));
    shown->file = m_home + after(QStringLiteral("Файл записи -> "), label);
    QTRY_VERIFY2_WITH_TIMEOUT(processRunning(QStringLiteral("ffmpeg")),
                              "the answer capture ffmpeg does not run", 5000);

    QTRY_COMPARE_WITH_TIMEOUT(app->LabelStudentTimer->text(), waitUntil, 15000);

    QString countdownAtStop;
    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes, [&] {
        countdownAtStop = app->LabelStudentTimer->text();
        return true;
    });
    s.boxes.answer(QStringLiteral("Запись ответа обучающегося завершена!"), QMessageBox::Ok);
    shown->stopped = ClockWindow();
    QTest::mouseClick(app->BtnStopStudentRecord, Qt::LeftButton);
    QTRY_VERIFY(app->centralwidget->isEnabled()); // the stop has saved its file
    shown->stopped.close();
    QCOMPARE(boxesSince(firstBox),
             (QStringList{QStringLiteral("Начать запись ответа обучающегося?"),
                          QStringLiteral("Остановить запись ответа обучающегося?"),
                          QStringLiteral("Запись ответа обучающегося завершена!")}));
    QCOMPARE(phaseOf(*app), QStringLiteral("ShiftRecording"));
    QVERIFY2(!processRunning(QStringLiteral("ffmpeg")), "ffmpeg still runs after the answer");
    QVERIFY2(processRunning(QStringLiteral("arecord")) && processRunning(QStringLiteral("lame")),
             "the answer's stop ended the shift capture");

    shown->start = after(QStringLiteral("Начало -> "), app->LabelStartAnswer->text());
    shown->stop = after(QStringLiteral("Окончание -> "), app->LaberStopAnswer->text());
    shown->duration = after(QStringLiteral("Длительность -> "), app->LabelDurationAnswer->text());
    const int counted = clockSeconds(shown->duration);
    const int countdown = clockSeconds(countdownAtStop);
    QVERIFY2(
        counted >= 0 && countdown >= 0,
        qPrintable(
            QStringLiteral("duration %1, countdown %2").arg(shown->duration, countdownAtStop)));
    // The clock may tick once more between the answer and the stop.
    QVERIFY2(counted == limit - countdown || counted == limit - countdown + 1,
             qPrintable(QStringLiteral("window counted %1 s; the countdown showed %2 of %3")
                            .arg(counted)
                            .arg(countdownAtStop)
                            .arg(limit)));
    // What the window shows is what the test's own clock read then.
    QVERIFY2(shown->started.holds(shown->start),
             qPrintable(shown->start + QStringLiteral(" shown, the test read ") +
                        shown->started.describe()));
    QVERIFY2(shown->stopped.holds(shown->stop),
             qPrintable(shown->stop + QStringLiteral(" shown, the test read ") +
                        shown->stopped.describe()));
    const int startSeconds = clockSeconds(shown->start);
    const int stopSeconds = clockSeconds(shown->stop);
    QVERIFY2(startSeconds >= 0 && stopSeconds >= 0,
             qPrintable(QStringLiteral("start %1, stop %2").arg(shown->start, shown->stop)));
    const int span = (stopSeconds - startSeconds + 86400) % 86400;
    QVERIFY2(
        std::abs(span - counted) <= 1,
        qPrintable(
            QStringLiteral("%1 to %2 is not %3").arg(shown->start, shown->stop, shown->duration)));

    // The class folder holds this answer's file and nothing else.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(shown->file).fileName()});
    QVERIFY2(shown->file.endsWith(QStringLiteral("-ОВЗ.mp3")) == extended, qPrintable(shown->file));
    shown->counted = counted;
}

void TestEndToEnd::checkAnswerRecording(const ShownAnswer &shown)
{
    const double seconds = mediaDurationSeconds(shown.file);
    const double volume = meanVolumeDb(shown.file);
    qInfo("answer %s: window counted %d s, file %.3f s, %.1f dB",
          qPrintable(QFileInfo(shown.file).fileName()), shown.counted, seconds, volume);
    QVERIFY2(std::abs(seconds - shown.counted) <= 1.0,
             qPrintable(QStringLiteral("%1 lasts %2 s; the window counted %3 s")
                            .arg(shown.file)
                            .arg(seconds)
                            .arg(shown.counted)));
    QVERIFY2(volume > kToneFloorDb,
             qPrintable(QStringLiteral("%1 is silent: %2 dB").arg(shown.file).arg(volume)));
}

void TestEndToEnd::shiftWithTwoAnswers()
{
    if (m_broken)
        QSKIP("the sound test failed");
    Station &s = *m_station;
    const int firstBox = s.boxes.seen().size();

    // The room: a student speaking, in place of the steady tone, whose
    // every second is like every other.
    const QString room = voiceFixture(m_sounds.path(), QStringLiteral("speech"), kRoomSeconds);
    QVERIFY2(!room.isEmpty(), "the speech could not be made");
    QVERIFY(m_pulse->stopTone());
    m_room = std::make_unique<SinkPlayer>(room);
    QVERIFY(m_room->started());

    const QString stem = startShift(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("14"));
    QVERIFY2(!stem.isEmpty(),
             qPrintable(QStringLiteral("typed %1/%2/%3, shown: %4")
                            .arg(app->EditChange->text(), app->EditFlow->text(),
                                 app->EditRoom->text(), app->LabelMainFileAddress->text())));
    QCOMPARE(phaseOf(*app), QStringLiteral("ShiftRecording"));
    const QString shiftFile = m_home + kTalvo + stem + QStringLiteral(".mp3");
    const QString report =
        m_home + kTalvo + QStringLiteral("ОТЧЕТ-") + stem + QStringLiteral(".txt");
    QVERIFY2(QFileInfo(report).isFile(), qPrintable(QStringLiteral("no report ") + report));
    QCOMPARE(QFileInfo(report).size(), qint64(0));
    QTRY_VERIFY2_WITH_TIMEOUT(processRunning(QStringLiteral("arecord")) &&
                                  processRunning(QStringLiteral("lame")),
                              "the shift capture arecord | lame does not run", 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(shiftFile).size() > 0,
                              qPrintable(QStringLiteral("nothing written to ") + shiftFile), 5000);

    // The answers: 12 s each, long enough for the hand-over to look for
    // them in the shift's recording (from 10 s), the first 6 s in so that
    // the shift holds the 5 s before it too.
    QTRY_COMPARE_WITH_TIMEOUT(app->LabelMainTimer->text(), QStringLiteral("00:00:06"), 15000);

    ShownAnswer first;
    recordAnswer(QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), true,
                 QStringLiteral("44:48"), &first);
    if (QTest::currentTestFailed())
        return;
    ShownAnswer second;
    recordAnswer(QStringLiteral("10 Б"), QStringLiteral("Сидорова Анна"), false,
                 QStringLiteral("14:48"), &second);
    if (QTest::currentTestFailed())
        return;

    // Stopped 6 s on, just after the clock moves on, as the answers were
    // (the clock shows whole seconds, so the recording may run up to a
    // second past it): the shift's recording holds the 5 s after the
    // second answer that a cut of it from there takes.
    const int clockBefore = clockSeconds(app->LabelMainTimer->text());
    QTRY_VERIFY2_WITH_TIMEOUT(clockSeconds(app->LabelMainTimer->text()) >= clockBefore + 6,
                              "the shift clock stands still", 10000);
    const int stopBox = s.boxes.seen().size();
    s.boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Основная запись смены завершена! Отчёт сформирован."),
                   QMessageBox::Ok);
    QTest::mouseClick(app->BtnStopMainRecord, Qt::LeftButton);
    QTRY_VERIFY(app->centralwidget->isEnabled()); // the stop has saved its file
    QCOMPARE(boxesSince(stopBox),
             (QStringList{QStringLiteral("Остановить основную запись смены?"),
                          QStringLiteral("Основная запись смены завершена! Отчёт сформирован.")}));
    QTRY_VERIFY2_WITH_TIMEOUT(!processRunning(QStringLiteral("arecord")),
                              "arecord still runs after the shift", 5000);
    QVERIFY2(!processRunning(QStringLiteral("lame")), "lame still runs after the shift");

    const double seconds = mediaDurationSeconds(shiftFile);
    const double volume = meanVolumeDb(shiftFile);
    qInfo("shift: clock showed %d s, file %.3f s, %.1f dB", m_shownShiftSeconds, seconds, volume);
    QVERIFY2(m_shownShiftSeconds > 0 && std::abs(seconds - m_shownShiftSeconds) <= 1.0,
             qPrintable(QStringLiteral("shift recording lasts %1 s; the clock showed %2 s")
                            .arg(seconds)
                            .arg(m_shownShiftSeconds)));
    QVERIFY2(volume > kToneFloorDb,
             qPrintable(QStringLiteral("shift recording is silent: %1 dB").arg(volume)));
    checkAnswerRecording(first);
    checkAnswerRecording(second);

    const QString text = readText(report);
    QVERIFY2(text.endsWith(QLatin1Char('\n')), qPrintable(QStringLiteral("report: ") + text));
    const QStringList lines = text.left(text.size() - 1).split(QLatin1Char('\n'));
    const QRegularExpression format(QStringLiteral(
        "^\\d+\\) .+ - .+ класс - Начало: \\d\\d:\\d\\d:\\d\\d - Окончание: \\d\\d:\\d\\d:\\d\\d"
        " - Длительность: \\d\\d:\\d\\d - Обучающийся (с|без) ОВЗ$"));
    // Each line's times are seconds the test's own clock read around its
    // clicks (the window showed the same: recordAnswer).
    QCOMPARE(lines.size(), 2);
    const ShownAnswer *answers[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        const QString start = reportLineTime(lines[i], QStringLiteral("Начало"));
        const QString stop = reportLineTime(lines[i], QStringLiteral("Окончание"));
        QVERIFY2(answers[i]->started.holds(start) && answers[i]->stopped.holds(stop),
                 qPrintable(lines[i] + QStringLiteral("; the test read ") +
                            answers[i]->started.describe() + QStringLiteral(" and ") +
                            answers[i]->stopped.describe()));
    }
    const QStringList expected{
        QStringLiteral("1) Петров Пётр - 9 А класс - Начало: %1 - Окончание: %2 - "
                       "Длительность: %3 - Обучающийся с ОВЗ")
            .arg(reportLineTime(lines[0], QStringLiteral("Начало")),
                 reportLineTime(lines[0], QStringLiteral("Окончание")), first.duration),
        QStringLiteral("2) Сидорова Анна - 10 Б класс - Начало: %1 - Окончание: %2 - "
                       "Длительность: %3 - Обучающийся без ОВЗ")
            .arg(reportLineTime(lines[1], QStringLiteral("Начало")),
                 reportLineTime(lines[1], QStringLiteral("Окончание")), second.duration)};
    QCOMPARE(lines, expected);
    for (const QString &line : lines)
        QVERIFY2(format.match(line).hasMatch(), qPrintable(QStringLiteral("format: ") + line));

    QCOMPARE(phaseOf(*app), QStringLiteral("Ready"));
    for (const QLineEdit *edit : {app->EditChange, app->EditFlow, app->EditRoom,
                                  app->EditStudentClass, app->EditStudentName})
        QVERIFY2(edit->text().isEmpty(),
                 qPrintable(edit->objectName() + QStringLiteral(" kept ") + edit->text()));
    QCOMPARE(app->LabelMainTimer->text(), QStringLiteral("00:00:00"));
    QCOMPARE(app->LabelMainFileAddress->text(), QStringLiteral("Адрес файла записи смены ->"));

    QStringList onDisk =
        QDir(m_home + kTalvo).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    onDisk.sort();
    QStringList wanted{stem + QStringLiteral(".mp3"),
                       QStringLiteral("ОТЧЕТ-") + stem + QStringLiteral(".txt"),
                       QStringLiteral("ЖУРНАЛ-") + stem + QStringLiteral(".jsonl"),
                       QStringLiteral("9_А"), QStringLiteral("10_Б")};
    wanted.sort();
    QCOMPARE(onDisk, wanted);

    const QStringList answerBoxes{QStringLiteral("Начать запись ответа обучающегося?"),
                                  QStringLiteral("Остановить запись ответа обучающегося?"),
                                  QStringLiteral("Запись ответа обучающегося завершена!")};
    const QStringList allBoxes =
        QStringList{QStringLiteral("Начать основную запись смены?")} + answerBoxes + answerBoxes +
        QStringList{QStringLiteral("Остановить основную запись смены?"),
                    QStringLiteral("Основная запись смены завершена! Отчёт сформирован.")};
    QCOMPARE(boxesSince(firstBox), allBoxes);
    QCOMPARE(s.boxes.unexpected(), 0);
    QCOMPARE(s.boxes.pending(), 0);
    m_report = report;
    m_answers[0] = first;
    m_answers[1] = second;
}

void TestEndToEnd::handOverOfTheShift()
{
    if (m_broken)
        QSKIP("the shift was not recorded");
    const QString handover = QStringLiteral(HANDOVER_PROGRAM);

    // The station's own journal (begin and end records, what it noticed)
    // and files: every row OK.
    const ProgramRun check = runProgram(handover, {QStringLiteral("--check"), m_report});
    QVERIFY2(check.status == 0, qPrintable(check.out + check.err));
    QStringList rows = check.out.split(QLatin1Char('\n')).filter(QStringLiteral(".mp3\t"));
    QCOMPARE(rows.size(), 3); // the shift and two answers
    qInfo("%s", qPrintable(rows.join(QLatin1Char('\n'))));
    for (const QString &row : rows)
        QVERIFY2(row.endsWith(QStringLiteral("\tOK")), qPrintable(check.out));
    // Each answer's sound is found in the shift's recording at its time.
    for (const ShownAnswer &answer : m_answers) {
        const QString row = rows.filter(QFileInfo(answer.file).fileName()).value(0);
        QVERIFY2(row.contains(QStringLiteral("совпадает с записью смены, сдвиг")) &&
                     !row.contains(QStringLiteral("не совпадает")),
                 qPrintable(check.out));
    }
    QVERIFY2(check.out.contains(QStringLiteral("все записи смены в порядке")), qPrintable(check.out));

    // An answer deleted in a copy of the recordings folder, and restored
    // there from the shift's recording: its time by the report, which is
    // the test's own clock, and 5 s on either side.
    QTemporaryDir work;
    const QString copy = work.path() + QStringLiteral("/ТАЛВО");
    QVERIFY(copyTree(m_home + kTalvo, copy));
    const ShownAnswer &lost = m_answers[1];
    const QString lostFile = lost.file.mid(m_home.size() + kTalvo.size());
    QVERIFY(QFile::remove(copy + QLatin1Char('/') + lostFile));
    const QString copiedReport = copy + QLatin1Char('/') + QFileInfo(m_report).fileName();
    const ProgramRun restore =
        runProgram(handover, {QStringLiteral("--restore"), copiedReport, QStringLiteral("2")});
    QVERIFY2(restore.status == 0, qPrintable(restore.out + restore.err));
    const QString restored =
        copy + QLatin1Char('/') + lostFile.chopped(4) + QStringLiteral("-ИЗ-ЗАПИСИ-СМЕНЫ.mp3");
    const int span = (clockSeconds(lost.stop) - clockSeconds(lost.start) + 86400) % 86400;
    const QString probed = summarisedMp3Faults(restored, span + 10, 1.0);
    QVERIFY2(probed.isEmpty(), qPrintable(probed));
    QVERIFY2(meanVolumeDb(restored) > kToneFloorDb, "the restored answer is silent");
    // The original folder is as it was.
    QVERIFY(QFileInfo(lost.file).isFile());
    QVERIFY(!QFileInfo::exists(m_home + kTalvo + lostFile.chopped(4) +
                               QStringLiteral("-ИЗ-ЗАПИСИ-СМЕНЫ.mp3")));

    // The copy on an exFAT stick, read back from it, and verified whole.
    if (!m_noStick.isEmpty())
        QSKIP(qPrintable(m_noStick));
    ExfatDisk stick(work.path(), 16);
    QVERIFY2(stick.ok(), qPrintable(stick.failure()));
    const ProgramRun exported =
        runProgram(handover, {QStringLiteral("--export"), m_report, stick.mountPoint()});
    QVERIFY2(exported.status == 0, qPrintable(exported.out + exported.err));
    QVERIFY2(exported.out.contains(QStringLiteral("Копия смены записана и проверена.")),
             qPrintable(exported.out));
    const QString bag = stick.mountPoint() + QLatin1Char('/') +
                        recording::storableName(recording::stemOfReport(m_report));
    const ProgramRun verified = runProgram(handover, {QStringLiteral("--verify"), bag});
    QVERIFY2(verified.status == 0, qPrintable(verified.out + verified.err));
    // The report, the journal, the shift's recording and two answers.
    QVERIFY2(verified.out.startsWith(QStringLiteral("Копия в порядке: файлов смены 5,")),
             qPrintable(verified.out));
}

void TestEndToEnd::closeGuardWithRunningShift()
{
    if (m_broken)
        QSKIP("an earlier step failed");
    Station &s = *m_station;
    const int firstBox = s.boxes.seen().size();

    // The room: a student speaking, in place of the steady tone, whose
    // every second is like every other.
    const QString room = voiceFixture(m_sounds.path(), QStringLiteral("speech"), kRoomSeconds);
    QVERIFY2(!room.isEmpty(), "the speech could not be made");
    QVERIFY(m_pulse->stopTone());
    m_room = std::make_unique<SinkPlayer>(room);
    QVERIFY(m_room->started());

    const QString stem = startShift(QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("15"));
    QVERIFY2(!stem.isEmpty(), qPrintable(app->LabelMainFileAddress->text()));
    QTRY_VERIFY2_WITH_TIMEOUT(processRunning(QStringLiteral("arecord")) &&
                                  processRunning(QStringLiteral("lame")),
                              "the shift capture does not run", 5000);
    QTRY_COMPARE_WITH_TIMEOUT(app->LabelMainTimer->text(), QStringLiteral("00:00:01"), 5000);

    s.boxes.answer(QStringLiteral("Идет запись смены!"), QMessageBox::Ok);
    QVERIFY2(!app->close(), "the window closed during a shift");
    QVERIFY(!s.boxes.seen().isEmpty());
    const ModalAnswerer::Box guard = s.boxes.seen().last();
    QCOMPARE(guard.text, QStringLiteral("Идет запись смены!"));
    QCOMPARE(guard.icon, QMessageBox::Warning);
    QCOMPARE(guard.title, QStringLiteral("Внимание!"));
    QVERIFY(app->isVisible());
    QCOMPARE(phaseOf(*app), QStringLiteral("ShiftRecording"));
    QVERIFY2(processRunning(QStringLiteral("arecord")), "the refused close stopped the capture");

    s.boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Основная запись смены завершена! Отчёт сформирован."),
                   QMessageBox::Ok);
    QTest::mouseClick(app->BtnStopMainRecord, Qt::LeftButton);
    QTRY_VERIFY(app->centralwidget->isEnabled()); // the stop has saved its file
    QCOMPARE(phaseOf(*app), QStringLiteral("Ready"));
    QVERIFY2(app->close(), "the window refused to close after the shift");
    QVERIFY(!app->isVisible());

    QCOMPARE(boxesSince(firstBox),
             (QStringList{QStringLiteral("Начать основную запись смены?"),
                          QStringLiteral("Идет запись смены!"),
                          QStringLiteral("Остановить основную запись смены?"),
                          QStringLiteral("Основная запись смены завершена! Отчёт сформирован.")}));
    QCOMPARE(s.boxes.unexpected(), 0);
    QCOMPARE(s.boxes.pending(), 0);
}

int main(int argc, char **argv)
{
    // Mounts made before Qt starts any thread stay in this test's namespace.
    g_canMount = testsupport::enterPrivateMountNamespace();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestEndToEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_end_to_end.moc"
