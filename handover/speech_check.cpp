#include "handover/speech_check.h"

#include "listening/mp3_survey.h"
#include "listening/voice_survey.h"

#include <cmath>

namespace recording {

void judgeSpeech(CheckRow &row, const JournalRecord *end, const QString &path, CheckDepth depth,
                 VoiceListener &listener)
{
    if (row.kind != CheckRow::Answer || !row.exists || row.size <= 0)
        return;
    double speech = -1;
    double overDb = 0;
    double length = row.decodedSeconds;
    if (end && end->speechMs >= 0) {
        speech = end->speechMs / 1000.0;
        overDb = end->speechOverBackgroundDb;
        if (length < 0 && end->lengthMs >= 0)
            length = end->lengthMs / 1000.0;
    } else if (depth == CheckDepth::Contents && row.decodedSeconds >= 0) {
        const VoiceFigures figures = listener.ofFile(path);
        if (figures.known) {
            speech = figures.voiceSeconds;
            overDb = figures.overBackgroundDb;
        }
    }
    if (speech < 0 || length < 0)
        return;
    QString said = QStringLiteral("речь %1 из %2").arg(clockSpan(speech), clockSpan(length));
    if (speech > 0)
        said += QStringLiteral(", на %1 дБ громче фона").arg(std::lround(overDb));
    row.notes << said;
    // Too little speech to judge how clear it is: the detector takes a few
    // frames of a tone or a noise for voice, and those stand no higher than
    // the rest.
    const bool enoughToJudge = speech >= fewestSpeechShare * length;
    if (length > speechJudgedFromSeconds && !enoughToJudge)
        row.problems << QStringLiteral("в записи почти нет речи");
    else if (enoughToJudge && speech > 0 && overDb < clearSpeechAboveDb)
        row.problems << QStringLiteral("речь тонет в шуме");
}

} // namespace recording
