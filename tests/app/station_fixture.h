#pragma once

// A station window as an operator meets it: a throwaway home, the platform
// marker present, the start-up notice answered, the window shown.

#include "app/vorarezididez.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <csignal>

namespace testsupport {

// Stand-ins for arecord, lame, ffmpeg and ffplay, alone on PATH: the
// window's logic runs in fractions of a second, and a test can take any
// program away.
class StandInPath
{
public:
    explicit StandInPath(const QStringList &missing = {})
        : m_oldPath(qgetenv("PATH"))
    {
        const QString source = QStringLiteral(STATION_TEST_SOURCE_DIR "/app/standins/");
        for (const char *name : {"arecord", "lame", "ffmpeg", "ffplay"})
            link(source + QLatin1String(name), QLatin1String(name), missing);
        qputenv("PATH", m_dir.path().toLocal8Bit());
    }
    ~StandInPath() { qputenv("PATH", m_oldPath); }

private:
    void link(const QString &target, const QString &name, const QStringList &missing)
    {
        if (!missing.contains(name))
            QFile::link(target, m_dir.filePath(name));
    }
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

struct Station {
    std::unique_ptr<TempHome> home; // none when the station uses the HOME it finds
    FakeMarker marker;
    ModalAnswerer boxes;
    std::unique_ptr<ExampleApp> app;

    // `alsoAtStart`: texts of further boxes the start-up shows, answered OK.
    explicit Station(bool ownHome = true, const QStringList &alsoAtStart = {})
        : home(ownHome ? new TempHome : nullptr)
    {
        boxes.answer(QStringLiteral("Перед началом тестовой записи"), QMessageBox::Ok);
        for (const QString &text : alsoAtStart)
            boxes.answer(text, QMessageBox::Ok);
        app = std::make_unique<ExampleApp>(marker.path());
        app->show();
    }
    // For a window that runStation makes: the marker and the boxes only,
    // the start-up notice answered. The caller sets `app` to the window and
    // releases it again before the window goes.
    struct WindowLater {
    };
    explicit Station(WindowLater, const QStringList &alsoAtStart = {})
    {
        boxes.answer(QStringLiteral("Перед началом тестовой записи"), QMessageBox::Ok);
        for (const QString &text : alsoAtStart)
            boxes.answer(text, QMessageBox::Ok);
    }
    ~Station()
    {
        // Let the window go even if a test left a shift running, and end
        // whatever it still records so nothing runs on into the next test.
        if (app)
            app->timer_main_record->stop();
        for (const char *name : {"arecord", "ffmpeg", "ffplay"})
            for (int pid : processIds(QLatin1String(name)))
                ::kill(pid, SIGTERM);
    }
};

// Clicks a button of the window as the operator does.
inline void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

// The sound test's tenth tick: it stops the capture, and the rest of the
// test (the judgement, the playback, the quality question) follows once the
// capture has finished its file.
inline void lastSoundTestTick(ExampleApp &a)
{
    a.update_func();
    QTRY_COMPARE(a.step, 0);
}

// Runs the sound test through to the quality question and accepts it,
// driving the test's ticks directly.
inline void acceptSoundTest(Station &s)
{
    s.boxes.answer(QStringLiteral("Провести тестовую запись звука?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Вас устраивает качество записи?"), QMessageBox::Yes);
    click(s.app->BtnStartTestRecord);
    while (s.app->step < 90)
        s.app->update_func();
    // The last tick judges the recording: let it hold some sound first.
    QTRY_VERIFY(QFileInfo(s.app->disk.testRecordingPath()).size() >= recording::minimumAudioBytes);
    lastSoundTestTick(*s.app);
}

// The file the window says it records into, from its label.
inline QString shownFile(const Station &s, const QLabel *label)
{
    return s.app->disk.home() + label->text().section(QStringLiteral(" -> "), 1);
}

inline void startShift(Station &s, const QString &shift = QStringLiteral("2"),
                       const QString &stream = QStringLiteral("1"),
                       const QString &room = QStringLiteral("14"))
{
    s.app->EditChange->setText(shift);
    s.app->EditFlow->setText(stream);
    s.app->EditRoom->setText(room);
    s.boxes.answer(QStringLiteral("Начать основную запись смены?"), QMessageBox::Yes);
    click(s.app->BtnStartMainRecord);
}

inline void startAnswer(Station &s, const QString &className, const QString &name,
                        bool extended = false)
{
    s.app->EditStudentClass->setText(className);
    s.app->EditStudentName->setText(name);
    if (s.app->checkBox->isChecked() != extended)
        s.app->checkBox->click();
    s.boxes.answer(QStringLiteral("Начать запись ответа обучающегося?"), QMessageBox::Yes);
    click(s.app->BtnStartStudentRecord);
    // The stop reaches the capture at once: an answer stopped before its
    // capture has written anything has rightly recorded nothing. (A capture
    // that cannot record at all ends by itself.)
    if (s.app->timer_srudent_record->isActive())
        QTRY_VERIFY(QFileInfo(shownFile(s, s.app->LabelStudentFileAddress)).size() >=
                        recording::minimumAudioBytes ||
                    !processRunning(QStringLiteral("ffmpeg")));
}

// Waits until a stopped recording is saved and the operator told: the
// saving runs off the window's thread, and its boxes come after it.
inline void waitUntilSaved(Station &s)
{
    QTRY_VERIFY_WITH_TIMEOUT(!s.app->saving(), 30000);
}

inline void stopAnswer(Station &s)
{
    QTRY_VERIFY(QFileInfo(shownFile(s, s.app->LabelStudentFileAddress)).size()
                >= recording::minimumAudioBytes);
    s.boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Запись ответа обучающегося завершена!"), QMessageBox::Ok);
    click(s.app->BtnStopStudentRecord);
    // The stop is over once the capture has finished its file and the form
    // is back.
    QTRY_VERIFY(s.app->centralwidget->isEnabled());
}

inline void stopShift(Station &s)
{
    QTRY_VERIFY(QFileInfo(shownFile(s, s.app->LabelMainFileAddress)).size()
                >= recording::minimumAudioBytes);
    s.boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    s.boxes.answer(QStringLiteral("Основная запись смены завершена! Отчёт сформирован."),
                   QMessageBox::Ok);
    click(s.app->BtnStopMainRecord);
    QTRY_VERIFY(s.app->centralwidget->isEnabled());
}

// The phase the window is in, read off its widgets and timers the way the
// operator sees them; "mixed ..." when the state matches no phase.
inline QString phaseOf(const ExampleApp &a)
{
    const QWidget *controls[] = {a.BtnStartTestRecord,    a.EditChange,      a.EditFlow,
                                 a.EditRoom,              a.BtnStartMainRecord,
                                 a.BtnStopMainRecord,     a.EditStudentClass, a.EditStudentName,
                                 a.BtnResetClass,         a.BtnResetName,     a.checkBox,
                                 a.BtnStartStudentRecord, a.BtnStopStudentRecord};
    QString s;
    for (const QWidget *w : controls)
        s += w->isEnabledTo(a.centralwidget) ? QLatin1Char('1') : QLatin1Char('0');
    s += QLatin1Char(' ');
    for (const QWidget *w : {a.PbarTestRecord, a.PbarMain, a.PbarStudent})
        s += w->isHidden() ? QLatin1Char('0') : QLatin1Char('1');
    s += QLatin1Char(' ');
    for (const QWidget *w : {a.LabelMainTimer, a.LabelStudentTimer})
        s += w->isEnabledTo(a.centralwidget) ? QLatin1Char('1') : QLatin1Char('0');
    s += QLatin1Char(' ');
    for (const QTimer *t : {a.timer_test_record, a.timer_main_record, a.timer_srudent_record})
        s += t->isActive() ? QLatin1Char('1') : QLatin1Char('0');

    static const QList<QPair<QString, QString>> phases{
        {QStringLiteral("Untested"), QStringLiteral("1000000000000 000 00 000")},
        {QStringLiteral("Testing"), QStringLiteral("0000000000000 100 00 100")},
        {QStringLiteral("Ready"), QStringLiteral("0111100000000 000 00 000")},
        {QStringLiteral("ShiftRecording"), QStringLiteral("0000011111110 010 10 010")},
        {QStringLiteral("Answering"), QStringLiteral("0000000000001 011 11 011")},
    };
    for (const auto &p : phases)
        if (p.second == s)
            return p.first;
    return QStringLiteral("mixed ") + s;
}

} // namespace testsupport
