// One student's answer: its own MP3 in the class folder, the countdown
// against the answer's time limit, and its line in the shift report.
#include "app/vorarezididez.h"
#include "app/steady_clocks.h"

#include "records/shift_report.h"
#include "records/time_text.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int kNormalLimit = 900;
constexpr int kExtendedLimit = 2700;
} // namespace

void ExampleApp::start_student()
{
    if (!answerMayStart()) {
        centralwidget->setEnabled(true);
        EditStudentClass->setFocus();
        return;
    }
    // The form stays greyed out since the question: the fields are as
    // the operator confirmed them.
    const QString className = EditStudentClass->text();
    const QString name = EditStudentName->text();
    const bool extended = checkBox->isChecked();
    // The capture starts before anything else changes: an answer whose
    // capture could not start gets no number and no countdown.
    if (!startAnswerCapture(className, name, extended)) {
        centralwidget->setEnabled(true);
        EditStudentClass->setFocus();
        return;
    }
    const QString path = answer_session->path();

    student_count = extended ? kExtendedLimit : kNormalLimit;
    flag = extended;
    OVZ = recording::timeClassText(extended);
    ++StudentNumber;
    showAnswerRecording(path);
    StudentName = name;
    StudentClass = className;
    answer_session->begin(
        recording::answerBegin(StudentNumber, StudentClass, StudentName, flag, time_start_answer),
        journal_path, result, disk.recordingsFolder(), disk.inRecordings(path));
}

bool ExampleApp::answerMayStart()
{
    if (!ask(QStringLiteral("Начать запись ответа обучающегося?"), whoIsRecorded()))
        return false;
    if (EditStudentClass->text().isEmpty() || EditStudentName->text().isEmpty()) {
        warn(QStringLiteral("Заполните поля данных перед началом записи!"));
        return false;
    }
    // The shift goes on being recorded beside the answer.
    const bool extended = checkBox->isChecked();
    return roomFor(2 * (extended ? kExtendedLimit : kNormalLimit), QStringLiteral("записи ответа"));
}

bool ExampleApp::startAnswerCapture(const QString &className, const QString &name, bool extended)
{
    // The answer's one start time, read as its capture starts: the file
    // name, the labels, the report line and the journal all show this one,
    // so that the hand-over finds them agreeing.
    const QDateTime stamp = QDateTime::currentDateTime();
    // The station makes the file itself before the capture starts, so that
    // nothing planted in the recordings folder can lead the answer elsewhere.
    recording::CreatedFile file = disk.createAnswerFile(
        className, recording::answerFileName(name, stamp.time(), extended));
    if (!file.ok()) {
        warn(QStringLiteral("Не удалось создать папку класса в папке записей:\n%1\n\nЗапись "
                            "ответа не начата. Проверьте место на диске и сообщите системному "
                            "администратору.")
                 .arg(disk.recordingsFolder()));
        return false;
    }
    keepUntilTold(answer_session);
    answer_session = std::make_unique<RecordingSession>(RecordingSession::Kind::Answer, saves);
    if (!answer_session->start(file.path(), file.fd(), stamp)) {
        file.discard();
        warnNotStarted(answer_session->failedProgram(),
                       QStringLiteral("Запись ответа не начата, ответ не записывается!"));
        answer_session.reset();
        return false;
    }
    connect(answer_session.get(), &RecordingSession::saved, this,
            [this, session = answer_session.get(), hold = shift_hold](
                RecordingSession::EndReason reason,
                const recording::SaveOutcome &outcome) mutable {
                // The shift's journal stays locked until the answer is saved.
                hold.reset();
                answerStopped(*session, reason, outcome);
                letGoOnceTold(session);
            });
    return true;
}

void ExampleApp::showAnswerRecording(const QString &path)
{
    checkBox->setEnabled(false);
    timer_srudent_record->start(1000);
    // The answer is recorded now: the shift stops listening for one.
    shift_session->listenBetweenAnswers(false);
    alarms.clear(unrecordedAnswerKey());
    BtnStartStudentRecord->setEnabled(false);
    BtnStopStudentRecord->setEnabled(true);
    BtnStopMainRecord->setEnabled(false);
    PbarStudent->show();
    centralwidget->setEnabled(true);
    LabelStudentTimer->setEnabled(true);
    EditStudentClass->setEnabled(false);
    EditStudentName->setEnabled(false);

    LabelStudentFileAddress->setText(QStringLiteral("Файл записи -> ") + disk.shown(path));

    time_start_answer = answer_session->startedAt();
    TimeStart = recording::clockText(time_start_answer.time());
    LabelStartAnswer->setText(QStringLiteral("Начало -> ") + TimeStart);
    LaberStopAnswer->setText(QStringLiteral("Окончание -> "));
    LabelDurationAnswer->setText(QStringLiteral("Длительность -> "));
    BtnResetClass->setEnabled(false);
    BtnResetName->setEnabled(false);
}

QString ExampleApp::whoIsRecorded() const
{
    const auto typed = [](const QString &text, const char *missing) {
        return text.isEmpty() ? QString::fromUtf8(missing) : text;
    };
    return QStringLiteral("%1 — %2, %3 минут")
        .arg(typed(EditStudentClass->text(), "класс не указан"),
             typed(EditStudentName->text(), "ФИО не указано"),
             QString::number((checkBox->isChecked() ? kExtendedLimit : kNormalLimit) / 60));
}

void ExampleApp::update_student_record()
{
    // The session counts the answer's seconds by the clock: after a stall
    // one tick may bring several, each taken off the countdown.
    const int before = answer_session->seconds();
    const bool stopped = answer_session->tick();
    for (int passed = answer_session->seconds() - before; passed > 0 && student_count > 0;
         --passed) {
        --student_count;
        if (student_count % (flag ? 27 : 9) == 0)
            --progress_student;
    }
    PbarStudent->setValue(progress_student);
    SteadyClocks::setTime(LabelStudentTimer, recording::minutesSeconds(student_count));
    if (student_count == 0) {
        finishAnswer(true);
        return;
    }
    const QString path = answer_session->path();
    if (stopped)
        raiseStopped(QStringLiteral("answer-stopped"), path, answer_session->startedAt(),
                     QStringLiteral("Запись ответа остановилась: ответ больше не записывается. "
                                    "Завершите беседу и запишите ответ заново; если запись снова "
                                    "остановится, позовите системного администратора."),
                     QStringLiteral("Программа записи ответа завершилась, или файл записи "
                                    "перестал расти.\n%1")
                         .arg(path),
                     QStringLiteral("Запись ответа остановилась: на диске закончилось место. "
                                    "Освободите место на диске или позовите системного "
                                    "администратора, затем завершите беседу и запишите ответ "
                                    "заново."));
    checkSilence(answer_session->silence(), QStringLiteral("answer-silence"),
                 QStringLiteral("Запись ответа"), path);
    checkVoice(answer_session->voice(), path);
}

void ExampleApp::stop_student()
{
    const bool stop = askToStop(QStringLiteral("Остановить запись ответа обучающегося?"));
    if (!stop) {
        // An answer that timed out under the question is still being
        // saved: its form comes back with its end box.
        giveFormBack();
        return;
    }
    // The countdown may have run out while the question was open; that
    // answer is already finished and reported, and gives the form back
    // itself once its file is saved.
    if (!timer_srudent_record->isActive())
        return;
    finishAnswer(false);
}

void ExampleApp::finishAnswer(bool timedOut)
{
    // The form waits until the answer is saved.
    centralwidget->setEnabled(false);
    // The line first, then the capture's end, then the saving, off the
    // window's thread; the operator is told once it is saved (answerStopped).
    answer_session->end(timedOut ? RecordingSession::EndReason::TimedOut
                                 : RecordingSession::EndReason::Stopped);
    holdAlarmsUntilTold();
    alarms.forget(QStringLiteral("answer"));
    timer_srudent_record->stop();
    listenForUnrecordedAnswer();
    BtnStopMainRecord->setEnabled(true);
    LabelStudentTimer->setEnabled(false);
    EditStudentClass->setEnabled(true);
    EditStudentName->setEnabled(true);
    BtnStartStudentRecord->setEnabled(true);
    BtnStopStudentRecord->setEnabled(false);
    LabelStudentTimer->setText(QStringLiteral("15:00"));

    // Counted by the session tick by tick: for a time-out, the limit itself.
    TimeResult = recording::minutesSeconds(answer_session->seconds());
    LabelDurationAnswer->setText(QStringLiteral("Длительность -> ") + TimeResult);

    student_count = kNormalLimit;
    progress_student = 100;
    PbarStudent->setValue(progress_student);
    PbarStudent->hide();

    time_stop_answer = answer_session->stoppedAt();
    TimeStop = recording::clockText(time_stop_answer.time());
    LaberStopAnswer->setText(
        QStringLiteral("Окончание -> ") +
        (timedOut ? recording::fileClockText(time_stop_answer.time()) : TimeStop));
    BtnResetClass->setEnabled(true);
    BtnResetName->setEnabled(true);
    checkBox->setEnabled(true);
    checkBox->setChecked(false);
    flag = false;
}

void ExampleApp::answerStopped(const RecordingSession &session,
                               RecordingSession::EndReason reason,
                               const recording::SaveOutcome &outcome)
{
    const bool timedOut = reason == RecordingSession::EndReason::TimedOut;
    const bool captureWasRunning = session.captureWasRunning();

    // The boxes that end the answer name, under their own sentences, the
    // silence it held and the faults of its input: the file needs a
    // listen, or the answer repeating.
    const QString silence = silentStretchesText(
        session.silence(), QStringLiteral("В записи ответа"),
        QStringLiteral("Прослушайте запись ответа в этих местах; если там должны быть слова "
                       "обучающегося, запишите ответ заново."));
    const QString cutOff =
        cutOffText(outcome, QStringLiteral("Прослушайте конец записи ответа; если там не хватает "
                                           "слов обучающегося, запишите ответ заново."));
    QStringList said;
    for (const QString &part : {cutOff, silence, voicelessStretchesText(session.voice()),
                                inputStretchesText(session.input())})
        if (!part.isEmpty())
            said << part;
    const QString heard = said.join(QStringLiteral("\n\n"));
    tellWhenNoBoxOpen([this, timedOut, captureWasRunning, outcome, heard] {
        tellAnswerEnd(timedOut, captureWasRunning, outcome, heard);
    });
}

void ExampleApp::tellAnswerEnd(bool timedOut, bool captureWasRunning,
                               const recording::SaveOutcome &outcome, const QString &heard)
{
    const QString path = disk.recordingsFolder() + outcome.record.file;
    const bool saved = outcome.saved;
    const bool reported = outcome.reported;
    // Named in the last box about this answer.
    if (timedOut)
        warn(QStringLiteral("Время собеседования истекло!"),
             saved && captureWasRunning ? heard : QString());
    if (!reported)
        warn(QStringLiteral("Строка отчёта не записана в файл\n%1\n\nПерепишите её вручную:\n%2")
                 .arg(result, outcome.record.reportLine));
    if (!saved)
        warn(QStringLiteral("Запись ответа не сохранена: файл отсутствует или пуст:\n%1\n\n"
                            "Проверьте микрофон и место на диске и сообщите системному "
                            "администратору.")
                 .arg(path),
             withShiftRecording(heard));
    else if (!captureWasRunning)
        warn(QStringLiteral("Запись ответа прервалась раньше, чем её остановили: в файле только "
                            "часть ответа.\n%1\n\nПроверьте микрофон и звуковой сервер "
                            "PulseAudio и сообщите системному администратору.")
                 .arg(path),
             withShiftRecording(heard));
    else if (!timedOut && reported && outcome.journaled && outcome.writerKilled)
        warn(QStringLiteral("Запись ответа обучающегося завершена!"), heard);
    else if (!timedOut && reported && outcome.journaled)
        inform(QStringLiteral("Запись ответа обучающегося завершена!"), heard);
    if (saved && !outcome.journaled)
        warnNotJournaled(path);
    centralwidget->setEnabled(true);
    EditStudentName->setFocus();
    // The next student's name, typed at once, replaces this one's.
    EditStudentName->selectAll();
}

QString ExampleApp::withShiftRecording(const QString &detail) const
{
    // The shift's capture hears the same room: what the answer's file lost
    // is there, and the hand-over can cut it out.
    if (!shift_session || !shift_session->captureAlive())
        return detail;
    const QString said = QStringLiteral(
        "Запись смены идёт, и минуты этого ответа должны быть в ней. При сдаче смены их можно "
        "восстановить из неё: программа «Сдача записей», кнопка «Восстановить из записи смены».");
    return detail.isEmpty() ? said : detail + QStringLiteral("\n\n") + said;
}

void ExampleApp::endAnswerOnSignal()
{
    timer_srudent_record->stop();
    answer_session->end(RecordingSession::EndReason::Signal);
}

void ExampleApp::reset_class()
{
    EditStudentClass->clear();
    EditStudentClass->setFocus();
}

void ExampleApp::reset_name()
{
    EditStudentName->clear();
    EditStudentName->setFocus();
}

void ExampleApp::time_ovz()
{
    LabelStudentTimer->setText(checkBox->isChecked() ? QStringLiteral("45:00")
                                                     : QStringLiteral("15:00"));
}
