#pragma once

#include "app/alarm_board.h"
#include "app/habit_guard.h"
#include "app/recording_session.h"
#include "app/save_queue.h"
#include "records/created_file.h"
#include "records/disk_layout.h"
#include "capture/external_tools.h"
#include "capture/process_end.h"
#include "listening/source_watch.h"
#include "ui/form.h"

#include <QDateTime>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace recording {
class JournalHold;
struct RecoveryNote;
} // namespace recording

// The station's window and its controller: it owns the state of the work in
// progress and one handler per button and timer. The phase of the work
// (untested, testing, ready, recording a shift, recording an answer) is the
// combined state of the widgets and timers that the handlers set.
class ExampleApp : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT

public:
    static const char *const platformMarker;

    // `marker` is the file whose presence shows that this is Astra Linux SE.
    // `mayRecover`: this station holds the lock, so that a capture of the
    // station's still running is surely left over from a run that ended.
    explicit ExampleApp(const QString &marker = QString::fromLatin1(platformMarker),
                        QWidget *parent = nullptr, bool mayRecover = true);
    ~ExampleApp() override;

    // False when the platform gate refused to start; the window must not
    // be shown then.
    bool passedPlatformGate() const { return gate_passed; }

    // Sound test.
    void test_record();
    void update_func();
    // Shift recording.
    void main_record();
    void update_main_record();
    void stop_record();
    // Answer recording.
    void start_student();
    void update_student_record();
    void stop_student();
    void reset_class();
    void reset_name();
    void time_ovz();

    // State of the work in progress.
    int step = 0;
    QTimer *timer_test_record = nullptr;
    int count = 0;
    QTimer *timer_main_record = nullptr;
    int student_count = 900;
    int progress_student = 100;
    QTimer *timer_srudent_record = nullptr;
    int StudentNumber = 0;
    bool flag = false;
    QString OVZ;
    QString StudentName;
    QString StudentClass;
    QString TimeStart;
    QString TimeStop;
    QString TimeResult;
    QDateTime time_start_answer;
    QDateTime time_stop_answer;
    QString result;

    recording::DiskLayout disk;
    // What the sound server says about the inputs the captures record from.
    recording::SourceWatch input_watch;

    // The faults of the running recordings (silence, a capture that
    // stopped), kept in view in one box until they are over.
    AlarmBoard alarms{this};

    // A stopped recording is still being saved, or the operator not yet
    // told what came of it; the form stays greyed out until then.
    bool saving() const { return saves.busy(); }

    // A termination signal (logout, shutdown, kill): ends whatever runs as
    // the operator's stops would, closes any open question or message, and
    // emits `ended` once the files are finished (or after a bounded wait)
    // and saved, report lines and journal records written, asking nothing
    // meanwhile.
    void end_on_signal();
    // The same from inside exit() or a fatal error (the display lost, a
    // library giving up), on whatever thread raised it: nothing of Qt's
    // event loop is used, no widget is touched, the report line is written
    // at once, and the program goes on ending afterwards.
    void end_at_exit(RecordingSession::EndReason reason = RecordingSession::EndReason::Exit);
    // The worker that saves the recordings, for the exit paths to know
    // where they are called from.
    SaveQueue &saveQueue() { return saves; }
    // Once the event loop is over: true when the worker has saved
    // everything within `boundMs`. False when a disk that does not answer
    // holds it: what is left is then written to the log, and the program
    // must leave without waiting for the worker (its destructors would).
    bool savingDoneWithin(int boundMs);

signals:
    // The station has ended its work after end_on_signal; the program may go.
    void ended();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The constructor's pieces: the notice on the capture device's
    // settings; bars and clocks that change without moving the form; the
    // guards against the operator's habits and against boxes over the
    // clocks; the buttons' handlers; the clocks' timers.
    void showCaptureDeviceNotice();
    // What the box refusing to close says under its sentence: which answer
    // still records, and what to end first.
    QString whatStillRecords() const;
    void keepFormSteady();
    void guardHabits();
    void connectButtons();
    void makeClockTimers();

    // The form back to the operator after a question, unless a recording
    // that ended meanwhile (an answer whose countdown ran out under the
    // question) is still being saved: its end gives the form back then.
    void giveFormBack();
    // Confirmation pattern: grey the form out and ask; true on Yes. The
    // caller enables the form again on every path.
    // `detail` goes under the question, as the box's second part.
    bool ask(const QString &question, const QString &detail = QString());
    // The same for a question that stops a recording: No is the default,
    // and no letter typed without Alt answers it.
    bool askToStop(const QString &question);
    // Where the keyboard focus rests while a recording runs, instead of on
    // the button that stops it.
    QWidget *harmlessFocus() const;
    // `detail` goes under the text, as the box's second part.
    void warn(const QString &text, const QString &detail = QString());
    void inform(const QString &text, const QString &detail = QString());
    void showBox(QMessageBox::Icon icon, const QString &text, const QString &detail = QString());
    // No alarm shows until every recording given over for saving is saved
    // and its box told.
    void holdAlarmsUntilTold();
    // Runs `tell`, which tells what came of a recording, once no other box
    // is open: a recording that ends under the operator's question (an
    // answer timing out under the stop question) is told after her answer,
    // not over it. Until then it counts as a save not yet told.
    void tellWhenNoBoxOpen(std::function<void()> tell);
    // Tells the operator that an outside program could not be started.
    void warnNotStarted(const QString &program, const QString &consequence);
    // Tells the operator that a saved recording has no record in the
    // shift journal.
    void warnNotJournaled(const QString &path);

    // Ends the sound test's capture and playback, if they run, and cancels
    // the rest of a test that is waiting for its file: nothing is played
    // after this.
    void stopSoundTest();
    // Calls `then` once the sound test's writer has finished its file, or
    // has been killed at its bound, as the recordings' writers are.
    void endSoundTestWriter(std::function<void()> then);
    void killSoundTestWriter();
    // A close waits for the recordings being saved, within the ending's
    // bound; true while it waits, and the window is closed again once that
    // is over.
    bool waitBeforeClosing();
    // What an ending that could not wait any longer leaves unsaved: in the
    // log, and told to the operator unless the program is being ended.
    void tellUnsaved();
    // The sound test once its capture has ended: judges the file, plays it
    // back and asks the operator.
    void judgeSoundTest();
    // Its pieces: the form back to an untested station; the quality
    // question, asked while the test plays back, the playback ended after
    // it; the station ready for a shift on the input the test heard.
    void showUntested();
    bool qualityAccepted(const QString &path, bool heardKnown, const recording::InputSource &heard);
    void acceptSoundTest(bool heardKnown, const recording::InputSource &heard);
    // The rest of the operator's stops, once the recording is saved (see
    // RecordingSession): works out what came of it, and tells it once no
    // other box is open (tellShiftEnd, tellAnswerEnd), which gives the form
    // back.
    void shiftStopped(const RecordingSession &session, const recording::SaveOutcome &outcome,
                      const QString &report);
    void answerStopped(const RecordingSession &session, RecordingSession::EndReason reason,
                       const recording::SaveOutcome &outcome);
    // Their boxes, once no other is open; `heard` goes under the sentence.
    void tellShiftEnd(const recording::SaveOutcome &outcome, const QStringList &missing,
                      const QString &heard);
    void tellAnswerEnd(bool timedOut, bool captureWasRunning,
                       const recording::SaveOutcome &outcome, const QString &heard);
    // What the box at a recording's end says under its sentence when its
    // writer had to be killed: that the recording was cut off then, and
    // what the file holds. Empty when the writer finished by itself.
    static QString cutOffText(const recording::SaveOutcome &outcome, const QString &whatToDo);
    // Ends what an earlier run of the station left recording and tells the
    // operator which recordings it saved.
    void recoverLeftovers();
    // The work of recoverLeftovers, away from the window's thread: ends the
    // captures, finishes the journals and the report, and fills in `note`.
    // True when a recording is still to be counted frame by frame; else the
    // note is kept on the disk already (see keepRecoveryNote).
    bool recoverInBackground(recording::RecoveryNote &note) const;
    // The capture mark was found open to other users, and closed again.
    void tellMarkLoosened();
    // Keeps what recovery did on the disk until the operator has been told;
    // an empty note removes the one that stands.
    static void keepRecoveryNote(const recording::RecoveryNote &note);
    // Tells the operator what recovery did: the recordings saved, with their
    // lengths, and the report lines.
    void tellRecovered(const recording::RecoveryNote &note);
    // Finishes in the journals what a crash left begun: an "end" record for
    // each recording, and for an answer its missing report line (see
    // RecordingSession::finishInterrupted); `killed` names the files whose
    // capture had to be killed. Returns the report lines written.
    QStringList finishInterruptedRecordings(const QStringList &killed) const;
    // True when the recordings folder has room for `seconds` of recording,
    // or the operator chooses to record all the same.
    bool roomFor(qint64 seconds, const QString &what);
    // Raises the alarm `key` for a recording that stopped by itself: with
    // `text` and `detail`, or, when the free space or the tools' log since
    // `since` shows a full disk, with `diskFullText` and a detail that names
    // the file and says how much of it was kept.
    void raiseStopped(const QString &key, const QString &path, const QDateTime &since,
                      const QString &text, const QString &detail, const QString &diskFullText);
    // Who the next answer records, for its start question: "9 А — Петров
    // Пётр Иванович, 15 минут".
    QString whoIsRecorded() const;
    // The start of a shift: true once the operator has confirmed it, with
    // the fields filled in, the input as tested and room on the disk; then
    // its files and capture, kept open in `files`. False, with the operator
    // told where there is something to tell; the caller gives the form back.
    bool shiftMayStart();
    bool startShiftCapture(const QDateTime &now, recording::DiskLayout::ShiftFiles &files);
    void warnRecordingsFolderUnusable();
    // The answer fields open once the shift records.
    void openAnswerFields();
    // The same for an answer, and the window showing it recorded, its
    // countdown running.
    bool answerMayStart();
    bool startAnswerCapture(const QString &className, const QString &name, bool extended);
    void showAnswerRecording(const QString &path);
    // Ends the running answer; shared by the operator's stop and the time-out.
    void finishAnswer(bool timedOut);
    // Ends the running answer or shift without a word to the operator, when
    // the program itself is being ended by a signal; its saving goes on as
    // any other's.
    // `detail` and, while the shift is recorded, where a lost answer's
    // minutes still are.
    QString withShiftRecording(const QString &detail) const;
    void endAnswerOnSignal();
    void endShiftOnSignal();
    // How long the sound test's capture is given to finish its file.
    static int writerWaitMs() { return RecordingSession::writerWaitMs(); }
    // True when a capture's file exists and holds audio, whether or not it
    // is on the disk yet.
    static bool holdsAudio(const QString &path);

    // What the station hears in its own recordings (sound_checks.cpp).
    // The sound test's file, made anew by the station: whatever stood at
    // its name is removed first, so that an old test can never pass for
    // this one. Not ok, with the operator told, when it cannot be made.
    recording::CreatedFile newTestRecording();
    // What to tell the operator when the test recording holds only
    // silence; empty when it has sound. A file that cannot be decoded is
    // left to the operator's ear, as before.
    // `detail` gets what goes under it: whom to call, and the level found.
    static QString silentTestRecording(const QString &path, QString *detail);
    // Whether the sound test heard speech, and how clearly, for the quality
    // question: a test without speech is told, not refused.
    static QString testSpeechLine(const QString &path);
    // A look at a running recording's sound from its clock's tick: raises
    // the alarm `key` while the recording holds silence, clears it when
    // the sound is back. `recording` names it for the operator ("Запись
    // ответа").
    void checkSilence(const recording::SilenceWatch &watch, const QString &key,
                      const QString &recording, const QString &path);
    // What the box that ends a recording says under its own sentence when
    // the recording held silence: the stretches, and what to do. Empty
    // when it held none. `where` names the recording ("В записи ответа"),
    // `whatToDo` is the sentence for this recording.
    static QString silentStretchesText(const recording::SilenceWatch &watch,
                                       const QString &where, const QString &whatToDo);
    // The same for a running answer with sound and no voice for a minute:
    // the alarm "answer-voice", and the stretches for the box that ends it.
    void checkVoice(const recording::VoiceWatch &watch, const QString &path);
    static QString voicelessStretchesText(const recording::VoiceWatch &watch);
    // Between answers the shift listens for a voice: two minutes of it while
    // no answer records, and the operator is reminded, once a gap, that an
    // answer may be going on unrecorded.
    void listenForUnrecordedAnswer();
    void remindOfUnrecordedAnswer();
    // The reminder's "Начать запись ответа": the answer's start, as its button.
    void startForgottenAnswer();
    bool unrecordedAnswerTold = false;
    static QString unrecordedAnswerKey() { return QStringLiteral("shift-unrecorded-answer"); }

    // Which input the captures hear (input_checks.cpp).
    // The line under the quality question that names the test's input.
    QString testedInputLine(bool known, const recording::InputSource &input) const;
    // What to tell the operator when the test's input was muted or nearly
    // silent; empty when it was usable.
    static QString inputRefusesTest(const recording::InputSource &input);
    // True when the shift would record from the input the sound test
    // heard, or the operator chooses to go on with another one.
    bool inputAsTested();
    // On every change the server reports: warns of a new fault of the
    // running recordings' inputs.
    void checkInputs();
    static QString inputFaultText(const recording::InputGuard &guard);
    // Raises the alarm `key` while the guard's input is at fault, clears it
    // otherwise. `recording` names it for the operator ("Запись ответа").
    void raiseInputAlarm(const QString &key, const recording::InputGuard &guard,
                         const QString &recording, const QString &path);
    // The stretches of a finished recording whose input was at fault, for
    // the box at its end; empty when there were none.
    static QString inputStretchesText(const recording::InputGuard &guard);

    bool gate_passed = false;
    // Set once the program is being ended: nothing more is asked or told.
    // An exit path may set it from another thread.
    std::atomic<bool> ending{false};
    // The sound test waiting for its capture to finish the file.
    QPointer<recording::ProcessEnd> test_wait;
    recording::Pipeline test_capture;
    recording::Launch test_playback;
    recording::InputSource tested_input; // what the accepted sound test heard
    bool tested_input_known = false;
    // The running shift's journal.
    QString journal_path;
    // The lock on that journal that tells the hand-over the shift is being
    // recorded (records/journal_hold.h). Each recording keeps it as well
    // until it has been saved, so it goes only with the last of them.
    std::shared_ptr<recording::JournalHold> shift_hold;
    SaveQueue saves;
    // The running or last shift and answer; after `saves`, so that they go
    // first and finish their saving while it still works.
    std::unique_ptr<RecordingSession> shift_session;
    std::unique_ptr<RecordingSession> answer_session;
    // Ended sessions that a new one replaced before they had told their
    // saving: kept until they have (see keepUntilTold).
    std::vector<std::unique_ptr<RecordingSession>> untold_sessions;
    // Empties `slot` for a new session; one still saving goes into
    // untold_sessions, and letGoOnceTold() deletes it after its news.
    void keepUntilTold(std::unique_ptr<RecordingSession> &slot);
    void letGoOnceTold(RecordingSession *session);
    // A close is waiting (see waitBeforeClosing); the wait is over, and the
    // window goes whatever is still being saved.
    bool closing_wait = false;
    bool leaving = false;
    // Keeps the focus off the stop buttons (see harmlessFocus()).
    HabitGuard habits{[this] { return harmlessFocus(); }, this};
};
