// How the window ends: a close (refused while a shift records, waiting
// for the recordings being saved), a termination signal, an exit from
// inside a library; and the sound test's writer, which no ending leaves
// running. Every wait has a bound, after which the station says what it
// leaves unsaved and goes.
#include "app/vorarezididez.h"

#include "capture/process_end.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <csignal>

namespace {
// How long a killed writer is given to be gone.
constexpr int kKilledWriterWaitMs = 1000;
} // namespace

void ExampleApp::closeEvent(QCloseEvent *event)
{
    // The shift clock runs exactly while the shift is being recorded.
    if (timer_main_record && timer_main_record->isActive()) {
        warn(QStringLiteral("Идет запись смены!"), whatStillRecords());
        event->ignore();
        return;
    }
    // No capture outlives the window: a sound test that is still running
    // is simply abandoned, as a rejected one would be. Its lame finishes
    // the abandoned file by itself at the end of its input, or is killed
    // at its bound when the window goes (~ExampleApp).
    stopSoundTest();
    // A recording stopped just now is saved and told first; the window
    // closes once that is over.
    if (!leaving && waitBeforeClosing()) {
        event->ignore();
        return;
    }
    event->accept();
}

ExampleApp::~ExampleApp()
{
    // The sound test's writer never outlives the station: given its time
    // to finish an abandoned file, then killed, as at every other ending.
    if (!recording::waitQuietly({test_capture.lame.handle}, writerWaitMs()))
        killSoundTestWriter();
}

bool ExampleApp::waitBeforeClosing()
{
    if (closing_wait)
        return true;
    if (!saves.busy())
        return false;
    closing_wait = true;
    saves.whenIdle(RecordingSession::endingBoundMs(), [this](bool idle) {
        // All saved, and only the operator still reading a box about it:
        // no disk holds the ending up, and the window goes once she has.
        if (!idle && RecordingSession::unsaved(saves).isEmpty()) {
            saves.whenIdle([this] {
                closing_wait = false;
                close();
            });
            return;
        }
        closing_wait = false;
        if (!idle) {
            leaving = true;
            tellUnsaved();
        }
        close();
    });
    return true;
}

void ExampleApp::killSoundTestWriter()
{
    // Through the station's own handle: it can reach no other process.
    if (!test_capture.lame.handle.signal(SIGKILL))
        return;
    qWarning("the sound test's writer had not finished its file in %d ms: killed", writerWaitMs());
    // Gone at once, unless the kernel holds it in a write to a disk that
    // does not answer; the station does not wait for that.
    recording::waitQuietly({test_capture.lame.handle}, kKilledWriterWaitMs);
}

void ExampleApp::endSoundTestWriter(std::function<void()> then)
{
    // lame finishes the file at the end of its input; one that still
    // writes at the bound (a disk that does not answer) is killed, as a
    // recording's writer is, so that it never outlives the station.
    recording::whenEnded({test_capture.lame.handle}, writerWaitMs(), this,
                         [this, then](bool ended) {
                             if (!ended)
                                 killSoundTestWriter();
                             then();
                         });
}

void ExampleApp::tellUnsaved()
{
    // Nothing more is told of them: the window goes.
    saves.stopTelling();
    QStringList files;
    QStringList lines;
    for (const RecordingSession::Unsaved &left : RecordingSession::unsaved(saves)) {
        qWarning("left unsaved: %s", qPrintable(left.path));
        files << disk.shown(left.path);
        if (!left.reportLine.isEmpty()) {
            qWarning("report line not yet written: %s", qPrintable(left.reportLine));
            lines << left.reportLine;
        }
    }
    if (ending)
        return;
    QString detail = files.join(QLatin1Char('\n'));
    if (!lines.isEmpty())
        detail += QStringLiteral("\n\nСтрока отчёта ещё не записана:\n") +
                  lines.join(QLatin1Char('\n'));
    warn(QStringLiteral("Запись не успела сохраниться за %1 секунд: диск отвечает слишком медленно. "
                        "Программа закроется. Запустите её снова: при запуске она закончит "
                        "сохранение и допишет отчёт. Сообщите системному администратору.")
             .arg(RecordingSession::endingBoundMs() / 1000),
         detail);
}

bool ExampleApp::savingDoneWithin(int boundMs)
{
    if (saves.waitForWorker(boundMs))
        return true;
    ending = true;
    tellUnsaved();
    return false;
}

void ExampleApp::stopSoundTest()
{
    timer_test_record->stop();
    // Only while it still waits: once it has told, the rest of the test is
    // already under way and the object goes by itself.
    if (test_wait && !test_wait->isFinished())
        delete test_wait;
    recording::stopCapture(test_capture);
    recording::stopCapture(test_playback);
}

void ExampleApp::end_on_signal()
{
    if (ending)
        return;
    ending = true;
    centralwidget->setEnabled(false);
    stopSoundTest();
    if (timer_srudent_record->isActive())
        endAnswerOnSignal();
    if (timer_main_record->isActive())
        endShiftOnSignal();
    // Whatever is being saved is saved whole, but nothing more is told.
    saves.stopTelling();
    // A question left open would let a recording start while the program
    // goes; each is answered as Esc would answer it.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *box = qobject_cast<QMessageBox *>(window))
            box->reject();
    }
    // The files are finished and saved before the program goes, within the
    // few seconds a shutdown allows: synced, their report lines and journal
    // records written (each session kills a writer that outlives its
    // bound). The window's events go on meanwhile. What a disk that does not
    // answer holds up longer is left to the next start, and the log says
    // what it is.
    endSoundTestWriter([this] {
        saves.whenIdle(RecordingSession::endingBoundMs(), [this](bool idle) {
            if (!idle)
                tellUnsaved();
            emit ended();
        });
    });
}

void ExampleApp::end_at_exit(RecordingSession::EndReason reason)
{
    // On whatever thread the exit came: nothing here touches a widget, a
    // timer or the event loop. `ending` is the window's; what the sessions
    // do they guard themselves, and each one is ended once.
    ending = true;
    // The sound test's capture, through the station's own handles: its
    // abandoned file is finished by lame at the end of its input.
    recording::stopCapture(test_capture);
    recording::stopCapture(test_playback);
    // The report line at once, then the writers, then the saving, here and
    // now: no event will come to start it.
    RecordingSession::endAllNow(saves, reason);
    if (!recording::waitQuietly({test_capture.lame.handle}, writerWaitMs()))
        killSoundTestWriter();
}

void ExampleApp::giveFormBack()
{
    if (!saving())
        centralwidget->setEnabled(true);
}

void ExampleApp::keepUntilTold(std::unique_ptr<RecordingSession> &slot)
{
    // Its box, its report line's warning and the form given back all come
    // from its news: a session that goes before would take them with it.
    if (slot && slot->ended() && !slot->told())
        untold_sessions.push_back(std::move(slot));
    slot.reset();
}

void ExampleApp::letGoOnceTold(RecordingSession *session)
{
    for (auto it = untold_sessions.begin(); it != untold_sessions.end(); ++it) {
        if (it->get() == session) {
            // Still inside its own signal: it goes once that is over.
            it->release()->deleteLater();
            untold_sessions.erase(it);
            return;
        }
    }
}
