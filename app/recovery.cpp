// What a station that ended without stopping its recordings left behind:
// its captures still recording, and the report line of the answer that was
// running. Done at start-up, before anything is recorded.
#include "app/vorarezididez.h"

#include "app/ending_signals.h"
#include "recording/leftover_captures.h"
#include "recording/recovery_note.h"
#include "recording/time_text.h"

#include <QFileInfo>

void ExampleApp::recoverLeftovers()
{
    // What an earlier recovery ended but never got to show.
    recording::RecoveryNote note = recording::readRecoveryNote();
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
    // A recording ended by a recovery that was itself cut short: its
    // length is read now.
    for (recording::RecoveredRecording &item : note.recordings) {
        if (item.seconds < 0)
            item.seconds = recording::recordingSeconds(item.path);
    }
    if (note.isEmpty()) {
        recording::removeRecoveryNote();
        return;
    }
    recording::saveRecoveryNote(note);
    // A station being ended while it starts shows nothing; the note waits
    // for the next start.
    if (EndingSignals::received())
        return;

    QStringList lines;
    for (const recording::RecoveredRecording &item : qAsConst(note.recordings)) {
        QString length = item.seconds >= 0
                             ? recording::minutesSeconds(qRound(item.seconds))
                             : QStringLiteral("длительность не удалось определить");
        if (!item.ended)
            length += QStringLiteral(", запись ещё не остановилась");
        lines << QStringLiteral("%1 (%2)").arg(disk.shown(item.path), length);
    }
    warn(QStringLiteral("Прошлый запуск программы записи завершился аварийно, а начатые в нём "
                        "записи продолжались. Теперь они остановлены и сохранены "
                        "(в скобках — длительность):\n\n%1\n\nНовые записи их не заменят.")
             .arg(lines.join(QLatin1Char('\n'))));
    // Shown and answered by the operator, not closed by a signal: done.
    if (!EndingSignals::received())
        recording::removeRecoveryNote();
}
