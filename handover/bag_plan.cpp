/*
 * Builds the copy plan from a shift check: picks the source files, gives each a path under data/,
 * and carries the check's hash, verdict and notes along for the sheet. The lists sources and rows
 * grow in step inside add(), and the stored names are made from the whole source list at once, so
 * one index ties all three together.
 */
#include "handover/bag_export.h"

#include "handover/noticed_rows.h"
#include "handover/size_text.h"
#include "handover/storable_names.h"
#include "listening/mp3_survey.h"

#include <QDate>
#include <QFileInfo>
#include <QSet>

namespace recording {

BagPlan planBag(const ShiftCheck &check)
{
    BagPlan plan;
    plan.check = check;
    plan.bagName = storableName(check.stem);
    // Only what the check found to be a plain file of the shift, inside the
    // recordings folder, is copied; a row at fault for its path or a link
    // says so in the sheet and is not followed.
    QStringList sources;
    QVector<const CheckRow *> rows;
    // A skipped file enters neither list, which keeps the indexes matched. A null row stands for
    // the report or the journal, whose recordedSha256 then stays empty.
    const auto add = [&](const QString &rel, const CheckRow *row) {
        const QFileInfo info(check.recordingsFolder + rel);
        if (!info.isFile() || info.isSymLink())
            return;
        sources << rel;
        rows << row;
    };
    add(QFileInfo(check.reportPath).fileName(), nullptr);
    add(QFileInfo(check.journalPath).fileName(), nullptr);
    QSet<QString> added;
    for (const CheckRow &row : check.rows) {
        // Several rows may name one file; the first that passes is kept, so its hash and verdict
        // are the ones used.
        if (row.kind == CheckRow::Journal || row.file.isEmpty() || !row.exists ||
            !row.insideShift || added.contains(row.file))
            continue;
        added.insert(row.file);
        add(row.file, &row);
    }
    const QStringList stored = storedApart(sources);
    for (int i = 0; i < sources.size(); ++i) {
        BagFile f;
        f.source = sources[i];
        f.bagPath = QStringLiteral("data/") + stored[i];
        f.size = QFileInfo(check.recordingsFolder + sources[i]).size();
        if (const CheckRow *row = rows[i]) {
            // changedAfterRecording() compares the hashes as plain text, so letter case must not
            // make them differ.
            f.recordedSha256 = row->journalSha256.toLower();
            f.length = row->decodedSeconds >= 0 ? clockSpan(row->decodedSeconds) : QString();
            f.verdict = verdict(*row);
            f.notes = row->notes.join(QStringLiteral("; "));
            f.restored = row->kind == CheckRow::Restored || row->kind == CheckRow::UnrecordedVoice;
            f.answerLine = row->kind == CheckRow::UnrecordedVoice ? unrecordedVoiceTitle(*row)
                                                                  : row->reportLine;
        }
        plan.totalBytes += f.size;
        plan.files << f;
    }
    const ShiftInfo &i = check.info;
    plan.externalIdentifier = check.stem;
    plan.senderDescription =
        i.parsed
            ? QStringLiteral("Смена %1, поток %2, кабинет %3, дата %4, начало %5")
                  .arg(i.shift, i.stream, i.room, i.date.toString(QStringLiteral("dd.MM.yyyy")),
                       i.start.toString(QStringLiteral("HH:mm:ss")))
            : QStringLiteral("Смена ") + check.stem;
    return plan;
}

} // namespace recording
