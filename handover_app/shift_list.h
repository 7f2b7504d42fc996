#pragma once

#include <QString>
#include <QVector>

namespace handover {

// A shift as the hand-over's list names it.
struct ShiftEntry {
    QString report; // the report's absolute path
    QString stem;
    // "Смена 6, поток 6, кабинет 6 — 16.12.2026 10:02–13:40", with the texts
    // as the operator typed them (the journal keeps them) and the span by
    // the clock; a shift still recording says so instead of its end.
    QString title;
    bool recording = false; // still being recorded: not to be handed over
};

// The shifts of the recordings folder, newest first. Only the reports and
// the journals are read, never a recording.
QVector<ShiftEntry> shiftsIn(const QString &recordingsFolder);

} // namespace handover
