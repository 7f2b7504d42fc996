#pragma once

#include <QString>

namespace recording {

// One answer as the shift report records it. Texts are as the operator typed
// them; times are "HH:MM:SS" clock texts and the duration is "MM:SS".
struct AnswerRecord {
    int number = 0;
    QString name;
    QString className;
    QString start;
    QString stop;
    QString duration;
    bool extended = false;
};

// The report's words for the answer's time class.
QString timeClassText(bool extended);

// The report line of one answer, without its line feed. The typed texts
// stand as typed, except that a pasted line break becomes a blank: the
// report keeps exactly one line per answer.
QString reportLine(const AnswerRecord &answer);

// Reads a line of the report back into `answer`: false when it is not one
// of reportLine()'s. Name and class are split at the first " - " between
// them, so a name typed with " - " in it reads back with part of it as the
// class; the stop may be written with dashes, as an older station wrote it
// after a time-out.
bool readReportLine(const QString &line, AnswerRecord *answer);

// True when `line` is the report's line of `answer`: the same number, name,
// class, start and time class, whatever its end. Both are compared as the
// report writes and reads them, so a name with a line break or " - " in it
// is found again as surely as any other.
bool isLineOf(const QString &line, const AnswerRecord &answer);

// Appends `line` and a line feed to the report (creating it when missing)
// and puts it on the disk at once, through appendLineDurably
// (durable_append.h): never through a link, always whole lines.
bool appendReportLine(const QString &path, const QString &line);

} // namespace recording
