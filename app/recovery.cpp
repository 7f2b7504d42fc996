// What a station that ended without stopping its recordings left behind:
// its captures still recording, and the report line of the answer that was
// running. Done at start-up, before anything is recorded.
#include "app/vorarezididez.h"

#include "app/ending_signals.h"
#include "capture/launch_note.h"
#include "capture/leftover_captures.h"
#include "capture/recovery_note.h"
#include "capture/station_mark.h"
#include "records/saved_recording.h"
#include "records/shift_journal.h"
#include "records/shift_report.h"
#include "records/time_text.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <climits>
#include <memory>

void ExampleApp::recoverLeftovers()
{
    // Ending the captures waits for them to finish their files, which are
    // then hashed, measured and synced with the journals and the report:
    // tenths of a second at least, seconds on a slow disk. That runs in a
    // thread of its own; the window's thread meanwhile goes on with its
    // events, and tells the operator once the work is done.
    const bool markWasOpen = recording::closeStationMarkToOthers();
    auto note = std::make_shared<recording::RecoveryNote>();
    auto toCount = std::make_shared<bool>(false);
    QThread *worker = QThread::create([this, note, toCount] {
        *toCount = recoverInBackground(*note);
    });
    QEventLoop waiting;
    connect(worker, &QThread::finished, &waiting, &QEventLoop::quit);
    worker->start();
    waiting.exec();
    worker->wait(ULONG_MAX);
    delete worker;
    if (markWasOpen)
        tellMarkLoosened();

    if (*toCount) {
        // A recording cut off before its capture finished it is counted
        // frame by frame, which reads it whole (seconds for a long shift):
        // in a thread of its own, and the operator is told when the count
        // is done.
        recording::measureInBackground(
            note->recordings, this,
            [this, note](const QList<recording::RecoveredRecording> &measured) {
                recording::RecoveryNote counted = *note;
                counted.recordings = measured;
                keepRecoveryNote(counted);
                tellRecovered(counted);
            });
        return;
    }
    tellRecovered(*note);
}

bool ExampleApp::recoverInBackground(recording::RecoveryNote &note) const
{
    // What an earlier recovery ended but never got to show.
    note = recording::readRecoveryNote();
    const auto keep = [&note](const QStringList &paths) {
        for (const QString &path : paths) {
            recording::RecoveredRecording item;
            item.path = path;
            item.ended = false;
            note.merge({{item}, {}});
        }
        // On the disk before any capture is touched: a kill from here on
        // still leaves the list for the next start.
        recording::saveRecoveryNote(note);
    };
    const QList<recording::RecoveredRecording> ended = recording::endLeftoverCaptures(
        {disk.recordingsFolder()}, {disk.testRecordingPath()}, 10000, keep);
    // What is ended is forgotten; what would not end stays known to the
    // next start.
    recording::forgetEndedLaunches();
    for (recording::RecoveredRecording &mine : note.recordings) {
        // One that is not running any more was ended by the recovery that
        // was cut short.
        mine.ended = true;
        for (const recording::RecoveredRecording &item : ended) {
            if (mine.path == item.path)
                mine = item;
        }
    }
    // The sound test's file is made anew by the next test: its capture is
    // ended, but it is no recording the operator needs to hear of.
    for (int i = note.recordings.size() - 1; i >= 0; --i) {
        if (note.recordings.at(i).path == disk.testRecordingPath())
            note.recordings.removeAt(i);
    }
    // The answer that was running gets its report line, now that its file
    // is finished.
    QStringList killed;
    for (const recording::RecoveredRecording &item : qAsConst(ended)) {
        if (item.killed)
            killed << item.path;
    }
    const QStringList lines = finishInterruptedRecordings(killed);
    note.merge({{}, lines});
    // A recording ended by a recovery that was itself cut short: its
    // length is read now, where the file says it itself.
    bool toCount = false;
    for (recording::RecoveredRecording &item : note.recordings) {
        if (item.seconds < 0)
            item.seconds = recording::taggedSeconds(item.path);
        toCount = toCount || item.seconds < 0;
    }
    if (!toCount)
        keepRecoveryNote(note);
    return toCount;
}

void ExampleApp::tellMarkLoosened()
{
    warn(QStringLiteral("Служебный файл программы записи был открыт для чтения другим "
                        "пользователям компьютера. Программа снова закрыла его; записи это не "
                        "затрагивает. Сообщите об этом системному администратору: кто-то "
                        "изменил права доступа к файлам программы."),
         recording::markFolder() + QStringLiteral("/capture-mark"));
}

void ExampleApp::keepRecoveryNote(const recording::RecoveryNote &note)
{
    if (note.isEmpty())
        recording::removeRecoveryNote();
    else
        recording::saveRecoveryNote(note);
}

void ExampleApp::tellRecovered(const recording::RecoveryNote &note)
{
    // A station being ended while it starts shows nothing; the note waits
    // for the next start.
    if (note.isEmpty() || EndingSignals::received())
        return;

    QStringList items;
    bool anyKilled = false;
    for (const recording::RecoveredRecording &item : qAsConst(note.recordings)) {
        QString length = item.seconds >= 0
                             ? recording::minutesSeconds(qRound(item.seconds))
                             : QStringLiteral("длительность не удалось определить");
        if (!item.ended)
            length += QStringLiteral(", запись ещё не остановилась");
        else if (item.killed)
            length += QStringLiteral(", оборвана");
        items << QStringLiteral("%1 (%2)").arg(disk.shown(item.path), length);
        anyKilled = anyKilled || item.killed;
    }
    QString text;
    if (!items.isEmpty())
        text = QStringLiteral("Прошлый запуск программы записи завершился аварийно, а начатые в "
                              "нём записи продолжались. Теперь они остановлены и сохранены "
                              "(в скобках — длительность):\n\n%1\n\nНовые записи их не заменят.")
                   .arg(items.join(QLatin1Char('\n')));
    else
        text = QStringLiteral("Прошлый запуск программы записи завершился аварийно во время "
                              "записи ответа. Запись ответа сохранена.");
    if (!note.reportLines.isEmpty())
        text += QStringLiteral("\n\nВ отчёт смены добавлена строка ответа, который записывался "
                               "в момент сбоя. Проверьте её: окончание и длительность взяты по "
                               "длине записи.\n\n%1")
                    .arg(note.reportLines.join(QLatin1Char('\n')));
    // A capture that had to be killed left a file cut off where it was
    // killed: the operator hears of it under the list.
    warn(text, anyKilled ? QStringLiteral("Запись с пометкой «оборвана» не остановилась сама "
                                          "за 10 секунд, и станция прервала её: она кончается "
                                          "там, где её прервали. Прослушайте её конец и сообщите "
                                          "об этом системному администратору. Длительность в "
                                          "скобках — то, что есть в файле.")
                         : QString());
    // Shown and answered by the operator, not closed by a signal: done.
    if (!EndingSignals::received())
        recording::removeRecoveryNote();
}

namespace {

const QString kJournalPrefix = QStringLiteral("ЖУРНАЛ-");
const QString kJournalSuffix = QStringLiteral(".jsonl");

} // namespace

QStringList ExampleApp::finishInterruptedRecordings(const QStringList &killed) const
{
    const QString folder = disk.recordingsFolder();
    QStringList written;
    const QStringList journals =
        QDir(folder).entryList({kJournalPrefix + QLatin1Char('*') + kJournalSuffix}, QDir::Files);
    for (const QString &journalName : journals) {
        const QString journal = folder + journalName;
        const recording::JournalReading reading = recording::readJournal(journal);
        for (const recording::JournalRecord &begin :
             recording::unfinishedRecordings(reading.records)) {
            const QString line = RecordingSession::finishInterrupted(
                begin, journal, recording::reportPathForJournal(journal), folder,
                killed.contains(folder + begin.file));
            if (!line.isEmpty())
                written << line;
        }
    }
    return written;
}
