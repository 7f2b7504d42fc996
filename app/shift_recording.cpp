// The shift recording: the whole exam period in one MP3, its clock, and the
// shift report that the answers fill in.
#include "app/vorarezididez.h"
#include "app/steady_clocks.h"

#include "records/journal_hold.h"
#include "records/shift_report.h"
#include "records/time_text.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstring>

namespace {
constexpr qint64 kLongestShift = 3 * 3600;
} // namespace

void ExampleApp::main_record()
{
    if (!shiftMayStart()) {
        centralwidget->setEnabled(true);
        EditChange->setFocus();
        return;
    }
    // One reading of the clock, so that a shift started at midnight does
    // not get the old day's date with the new day's time.
    const QDateTime now = QDateTime::currentDateTime();
    recording::DiskLayout::ShiftFiles files;
    // The capture starts before the window changes: a shift whose capture
    // could not start must not look as if it were being recorded.
    if (!startShiftCapture(now, files)) {
        centralwidget->setEnabled(true);
        EditChange->setFocus();
        return;
    }
    const QString path = files.recording.path();

    timer_main_record->start(1000);
    listenForUnrecordedAnswer();
    BtnStartMainRecord->setEnabled(false);
    BtnStopMainRecord->setEnabled(true);
    PbarMain->show();
    centralwidget->setEnabled(true);
    LabelMainTimer->setEnabled(true);
    EditChange->setEnabled(false);
    EditFlow->setEnabled(false);
    EditRoom->setEnabled(false);

    LabelMainFileAddress->setText(QStringLiteral("Адрес файла записи смены -> ") +
                                  disk.shown(path));
    result = files.report.path();
    journal_path = files.journal.path();
    recording::JournalRecord begin =
        recording::shiftBegin(EditChange->text(), EditFlow->text(), EditRoom->text(), now);
    begin.journalLocked = shift_hold->held();
    shift_session->begin(begin, journal_path, result, disk.recordingsFolder(),
                         disk.inRecordings(path));
    openAnswerFields();
}

bool ExampleApp::shiftMayStart()
{
    if (!ask(QStringLiteral("Начать основную запись смены?")))
        return false;
    if (EditChange->text().isEmpty() || EditFlow->text().isEmpty() || EditRoom->text().isEmpty()) {
        warn(QStringLiteral("Заполните поля данных перед началом записи!"));
        return false;
    }
    if (!inputAsTested())
        return false;
    // The recordings folder may have gone since the sound test, or be on a
    // disk that no longer takes writes: then no capture could write either.
    const QString folder = disk.recordingsFolder();
    recording::createFolderWithParents(folder);
    if (!QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable()) {
        warnRecordingsFolderUnusable();
        return false;
    }
    // A long shift with answers recorded beside it.
    return roomFor(2 * kLongestShift, QStringLiteral("записи смены"));
}

void ExampleApp::warnRecordingsFolderUnusable()
{
    warn(QStringLiteral("Папка записей недоступна для записи:\n%1\n\nЗапись смены не начата. "
                        "Сообщите системному администратору.")
             .arg(disk.recordingsFolder()));
}

bool ExampleApp::startShiftCapture(const QDateTime &now, recording::DiskLayout::ShiftFiles &files)
{
    // The station makes both files itself before any capture starts, so
    // that nothing planted at their names can lead the recording elsewhere.
    files = disk.createShiftFiles(recording::shiftStem(EditChange->text(), EditFlow->text(),
                                                       EditRoom->text(), now.date(), now.time()));
    if (!files.ok()) {
        warnRecordingsFolderUnusable();
        return false;
    }
    keepUntilTold(shift_session);
    // Taken before the capture starts, so that no second of the shift is
    // recorded unseen by the hand-over.
    auto hold = std::make_shared<recording::JournalHold>(files.journal.fd());
    if (!hold->held())
        qWarning("shift journal not locked, %s: %s", qPrintable(files.journal.path()),
                 strerror(hold->error()));
    shift_session = std::make_unique<RecordingSession>(RecordingSession::Kind::Shift, saves);
    if (!shift_session->start(files.recording.path(), files.recording.fd(), now)) {
        files.recording.discard();
        files.report.discard();
        files.journal.discard();
        warnNotStarted(shift_session->failedProgram(), QStringLiteral("Запись смены не начата."));
        shift_session.reset();
        return false;
    }
    connect(shift_session.get(), &RecordingSession::saved, this,
            [this, session = shift_session.get(), report = files.report.path(),
             hold](RecordingSession::EndReason, const recording::SaveOutcome &outcome) mutable {
                // Saved: the shift is no longer being recorded, whatever
                // the box below waits for.
                hold.reset();
                shiftStopped(*session, outcome, report);
                letGoOnceTold(session);
            });
    shift_hold = std::move(hold);
    return true;
}

void ExampleApp::openAnswerFields()
{
    EditStudentClass->setEnabled(true);
    EditStudentClass->setFocus();
    EditStudentName->setEnabled(true);
    BtnStartStudentRecord->setEnabled(true);
    BtnResetClass->setEnabled(true);
    BtnResetName->setEnabled(true);
    checkBox->setEnabled(true);
}

void ExampleApp::update_main_record()
{
    // The shift's seconds by the clock (see RecordingSession::tick).
    const bool stopped = shift_session->tick();
    count = shift_session->seconds();
    SteadyClocks::setTime(LabelMainTimer, recording::hoursMinutesSeconds(count));
    const QString path = shift_session->path();
    if (stopped)
        raiseStopped(QStringLiteral("shift-stopped"), path, shift_session->startedAt(),
                     QStringLiteral("Запись смены остановилась: смена больше не записывается. "
                                    "Завершите беседу, если она идёт, затем завершите запись "
                                    "смены и начните её снова."),
                     QStringLiteral("Программа записи смены завершилась, или файл записи "
                                    "перестал расти. Если запись снова остановится, позовите "
                                    "системного администратора.\n%1")
                         .arg(path),
                     QStringLiteral("Запись смены остановилась: на диске закончилось место. "
                                    "Освободите место на диске или позовите системного "
                                    "администратора, затем завершите беседу, если она идёт, и "
                                    "начните запись смены снова."));
    checkSilence(shift_session->silence(), QStringLiteral("shift-silence"),
                 QStringLiteral("Запись смены"), path);
    remindOfUnrecordedAnswer();
}

void ExampleApp::stop_record()
{
    if (!askToStop(QStringLiteral("Остановить основную запись смены?"))) {
        giveFormBack();
        return;
    }
    // The form waits until the shift is saved and told (shiftStopped).
    shift_session->end(RecordingSession::EndReason::Stopped);
    holdAlarmsUntilTold();
    // The shift's recording keeps its own hold until it is saved.
    shift_hold.reset();
    alarms.forget(QStringLiteral("shift"));
    timer_main_record->stop();
    BtnStartMainRecord->setEnabled(true);
    BtnStopMainRecord->setEnabled(false);
    PbarMain->hide();
    LabelMainTimer->setEnabled(false);
    EditChange->setEnabled(true);
    EditFlow->setEnabled(true);
    EditRoom->setEnabled(true);
    EditChange->clear();
    EditFlow->clear();
    EditRoom->clear();
    LabelMainFileAddress->setText(QStringLiteral("Адрес файла записи смены ->"));
    LabelMainTimer->setText(QStringLiteral("00:00:00"));
    count = 0;
    EditStudentClass->setEnabled(false);
    EditStudentName->setEnabled(false);
    BtnStartStudentRecord->setEnabled(false);
    EditStudentClass->clear();
    EditStudentName->clear();
    BtnResetClass->setEnabled(false);
    BtnResetName->setEnabled(false);
    checkBox->setEnabled(false);
    LaberStopAnswer->setText(QStringLiteral("Окончание -> "));
    LabelDurationAnswer->setText(QStringLiteral("Длительность -> "));
    LabelStartAnswer->setText(QStringLiteral("Начало -> "));
    LabelStudentFileAddress->setText(QStringLiteral("Файл записи -> "));
    StudentNumber = 0;
}

void ExampleApp::shiftStopped(const RecordingSession &session,
                              const recording::SaveOutcome &outcome, const QString &report)
{
    // The success message is what the operator relies on: give it only when
    // both files are really there.
    const QString path = disk.recordingsFolder() + outcome.record.file;
    QStringList missing;
    if (!outcome.saved)
        missing << QStringLiteral("запись смены не сохранена или пуста:\n") + path;
    else if (!session.captureWasRunning())
        missing << QStringLiteral("запись смены прервалась раньше, чем её остановили, в файле "
                                  "только часть смены:\n") +
                       path;
    if (!QFileInfo(report).isFile())
        missing << QStringLiteral("отчёт смены не создан:\n") + report;
    // Under its own sentence, the box names the silence the shift held and
    // the faults of its input.
    QStringList said;
    for (const QString &part :
         {cutOffText(outcome, QStringLiteral("Прослушайте конец записи смены и сообщите об этом "
                                             "системному администратору.")),
          silentStretchesText(session.silence(), QStringLiteral("В записи смены"),
                              QStringLiteral("Прослушайте запись смены в этих местах и сообщите "
                                             "о них ответственному за экзамен.")),
          inputStretchesText(session.input())})
        if (!part.isEmpty())
            said << part;
    const QString heard = said.join(QStringLiteral("\n\n"));
    tellWhenNoBoxOpen([this, outcome, missing, heard] { tellShiftEnd(outcome, missing, heard); });
}

void ExampleApp::tellShiftEnd(const recording::SaveOutcome &outcome, const QStringList &missing,
                              const QString &heard)
{
    if (missing.isEmpty() && outcome.journaled && outcome.writerKilled)
        warn(QStringLiteral("Основная запись смены завершена! Отчёт сформирован."), heard);
    else if (missing.isEmpty() && outcome.journaled)
        inform(QStringLiteral("Основная запись смены завершена! Отчёт сформирован."), heard);
    else if (!missing.isEmpty())
        warn(QStringLiteral("Основная запись смены завершена с ошибкой: ") +
             missing.join(QStringLiteral("\n\nа также ")) +
             QStringLiteral(
                 "\n\nПроверьте микрофон и место на диске и сообщите системному администратору."),
             heard);
    if (outcome.saved && !outcome.journaled)
        warnNotJournaled(disk.recordingsFolder() + outcome.record.file);
    centralwidget->setEnabled(true);
    EditChange->setFocus();
}

void ExampleApp::endShiftOnSignal()
{
    timer_main_record->stop();
    shift_session->end(RecordingSession::EndReason::Signal);
}
