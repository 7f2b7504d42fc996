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

// Appends `line` and a line feed to the report (creating it when missing)
// and puts it on the disk at once, through appendLineDurably
// (durable_append.h): never through a link, always whole lines.
bool appendReportLine(const QString &path, const QString &line);

} // namespace recording
