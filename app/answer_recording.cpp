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
    if (!ask(QStringLiteral("Начать запись ответа обучающегося?"), whoIsRecorded())) {
        centralwidget->setEnabled(true);
        EditStudentClass->setFocus();
        return;
    }
    const QString className = EditStudentClass->text();
    const QString name = EditStudentName->text();
    if (className.isEmpty() || name.isEmpty()) {
        warn(QStringLiteral("Заполните поля данных перед началом записи!"));
        centralwidget->setEnabled(true);
        EditStudentClass->setFocus();
        return;
    }

    // The capture starts before anything else changes: an answer whose
    // capture could not start gets no number and no countdown.
    const bool extended = checkBox->isChecked();
    // The shift goes on being recorded beside the answer.
    if (!roomFor(2 * (extended ? kExtendedLimit : kNormalLimit), QStringLiteral("записи ответа"))) {
        centralwidget->setEnabled(true);
        EditStudentClass->setFocus();
        return;
    }
    // The station makes the file itself before the capture starts, so that
    // nothing planted in the recordings folder can lead the answer elsewhere.
    const QTime fileTime = QTime::currentTime();
    recording::CreatedFile file =
        disk.createAnswerFile(className, recording::answerFileName(name, fileTime, extended));
    if (!file.ok()) {
        warn(QStringLiteral("Не удалось создать папку класса в папке записей:\n%1\n\nЗапись "
                            "ответа не начата. Проверьте место на диске и сообщите системному "
                            "администратору.")
                 .arg(disk.recordingsFolder()));
        centralwidget->setEnabled(true);
        EditStudentClass->setFocus();
        return;
    }
    answer_recording_path = file.path();
    // ffmpeg writes through the file the station made, not through its name.
    answer_capture = recording::startAnswerCapture(answer_recording_path, file.fd());
    if (!answer_capture.started) {
        file.discard();
        warnNotStarted(answer_capture.program,
                       QStringLiteral("Запись ответа не начата, ответ не записывается!"));
        centralwidget->setEnabled(true);
        EditStudentClass->setFocus();
        return;
    }

    answer_started = QDateTime::currentDateTime();
    answer_watch.start(answer_recording_path);
    answer_silence.start(answer_recording_path, file.fd());
    answer_input.start(answer_capture.pid);
    student_count = extended ? kExtendedLimit : kNormalLimit;
    flag = extended;
    OVZ = recording::timeClassText(extended);
    ++StudentNumber;

    checkBox->setEnabled(false);
    timer_srudent_record->start(1000);
    BtnStartStudentRecord->setEnabled(false);
    BtnStopStudentRecord->setEnabled(true);
    BtnStopMainRecord->setEnabled(false);
    PbarStudent->show();
    centralwidget->setEnabled(true);
    LabelStudentTimer->setEnabled(true);
    EditStudentClass->setEnabled(false);
    EditStudentName->setEnabled(false);

    LabelStudentFileAddress->setText(QStringLiteral("Файл записи -> ") +
                                     disk.shown(answer_recording_path));

    time_start_answer = QDateTime::currentDateTime();
    TimeStart = recording::clockText(time_start_answer.time());
    LabelStartAnswer->setText(QStringLiteral("Начало -> ") + TimeStart);
    LaberStopAnswer->setText(QStringLiteral("Окончание -> "));
    LabelDurationAnswer->setText(QStringLiteral("Длительность -> "));
    BtnResetClass->setEnabled(false);
    BtnResetName->setEnabled(false);
    StudentName = name;
    StudentClass = className;
    noteAnswerBegin();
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
    --student_count;
    if (student_count % (flag ? 27 : 9) == 0) {
        --progress_student;
        PbarStudent->setValue(progress_student);
    }
    SteadyClocks::setTime(LabelStudentTimer, recording::minutesSeconds(student_count));
    if (student_count == 0) {
        finishAnswer(true);
        return;
    }
    if (answer_watch.tick(answer_capture.alive()))
        raiseStopped(QStringLiteral("answer-stopped"), answer_recording_path, answer_started,
                     QStringLiteral("Запись ответа остановилась: ответ больше не записывается. "
                                    "Завершите беседу и запишите ответ заново; если запись снова "
                                    "остановится, позовите системного администратора."),
                     QStringLiteral("Программа записи ответа завершилась, или файл записи "
                                    "перестал расти.\n%1")
                         .arg(answer_recording_path),
                     QStringLiteral("Запись ответа остановилась: на диске закончилось место. "
                                    "Освободите место на диске или позовите системного "
                                    "администратора, затем завершите беседу и запишите ответ "
                                    "заново."));
    checkSilence(answer_silence, QStringLiteral("answer-silence"), QStringLiteral("Запись ответа"),
                 answer_recording_path);
}

void ExampleApp::stop_student()
{
    const bool stop = askToStop(QStringLiteral("Остановить запись ответа обучающегося?"));
    if (!stop) {
        centralwidget->setEnabled(true);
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
    // A capture that is gone before it was asked to stop ended early.
    const bool captureWasRunning = answer_capture.alive();
    recording::stopCapture(answer_capture);
    answer_watch.stop();
    answer_silence.stop();
    answer_input.stop();
    alarms.forget(QStringLiteral("answer"));
    timer_srudent_record->stop();
    BtnStopMainRecord->setEnabled(true);
    LabelStudentTimer->setEnabled(false);
    EditStudentClass->setEnabled(true);
    EditStudentName->setEnabled(true);
    BtnStartStudentRecord->setEnabled(true);
    BtnStopStudentRecord->setEnabled(false);
    LabelStudentTimer->setText(QStringLiteral("15:00"));

    // The box cannot change while an answer runs, so it still tells the
    // answer's time class.
    const bool extended = checkBox->isChecked();
    const int limit = extended ? kExtendedLimit : kNormalLimit;
    const int seconds = timedOut ? limit : limit - student_count;
    TimeResult = recording::minutesSeconds(seconds);
    LabelDurationAnswer->setText(QStringLiteral("Длительность -> ") + TimeResult);

    student_count = kNormalLimit;
    progress_student = 100;
    PbarStudent->setValue(progress_student);
    PbarStudent->hide();

    time_stop_answer = QDateTime::currentDateTime();
    TimeStop = recording::clockText(time_stop_answer.time());
    LaberStopAnswer->setText(
        QStringLiteral("Окончание -> ") +
        (timedOut ? recording::fileClockText(time_stop_answer.time()) : TimeStop));
    BtnResetClass->setEnabled(true);
    BtnResetName->setEnabled(true);
    checkBox->setEnabled(true);
    checkBox->setChecked(false);
    flag = false;

    // A timed-out answer is an answer too: it gets its line like any other.
    const QString line = recording::reportLine(
        {StudentNumber, StudentName, StudentClass, TimeStart, TimeStop, TimeResult, extended});
    // ffmpeg finishes the file after the signal; the saving follows, off
    // the window's thread (see SaveQueue), and then the operator is told.
    saves.save(answerSaveJob(line, seconds, timedOut),
               [this, timedOut, captureWasRunning](const recording::SaveOutcome &outcome) {
                   answerStopped(outcome, timedOut, captureWasRunning);
               });
}

void ExampleApp::answerStopped(const recording::SaveOutcome &outcome, bool timedOut,
                               bool captureWasRunning)
{
    const QString path = disk.recordingsFolder() + outcome.record.file;
    const bool saved = outcome.saved;
    const bool reported = outcome.reported;

    // The boxes that end the answer name, under their own sentences, the
    // silence it held and the faults of its input: the file needs a
    // listen, or the answer repeating.
    const QString silence = silentStretchesText(
        answer_silence, QStringLiteral("В записи ответа"),
        QStringLiteral("Прослушайте запись ответа в этих местах; если там должны быть слова "
                       "обучающегося, запишите ответ заново."));
    QStringList said;
    for (const QString &part : {silence, inputStretchesText(answer_input)})
        if (!part.isEmpty())
            said << part;
    const QString heard = said.join(QStringLiteral("\n\n"));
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
             heard);
    else if (!captureWasRunning)
        warn(QStringLiteral("Запись ответа прервалась раньше, чем её остановили: в файле только "
                            "часть ответа.\n%1\n\nПроверьте микрофон и звуковой сервер "
                            "PulseAudio и сообщите системному администратору.")
                 .arg(path),
             heard);
    else if (!timedOut && reported && outcome.journaled)
        inform(QStringLiteral("Запись ответа обучающегося завершена!"), heard);
    if (saved && !outcome.journaled)
        warnNotJournaled(path);
    centralwidget->setEnabled(true);
    EditStudentName->setFocus();
}

void ExampleApp::endAnswerOnSignal(bool eventsFlow)
{
    recording::stopCapture(answer_capture);
    answer_watch.stop();
    answer_silence.stop();
    if (eventsFlow) {
        answer_input.stop();
        timer_srudent_record->stop();
    }
    const int limit = flag ? kExtendedLimit : kNormalLimit;
    const int seconds = limit - student_count;
    TimeResult = recording::minutesSeconds(seconds);
    time_stop_answer = QDateTime::currentDateTime();
    TimeStop = recording::clockText(time_stop_answer.time());
    // Nobody is left to copy a line that cannot be written; the saving puts
    // it into the session's log at least.
    const QString line = recording::reportLine(
        {StudentNumber, StudentName, StudentClass, TimeStart, TimeStop, TimeResult, flag});
    saves.save(answerSaveJob(line, seconds, false), [](const recording::SaveOutcome &) {});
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
