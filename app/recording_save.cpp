#include "app/recording_save.h"

#include "listening/recording_watch.h"
#include "listening/voice_survey.h"

namespace recording {

SaveOutcome saveRecording(const SaveJob &job)
{
    SaveOutcome outcome;
    outcome.facts = settleRecording(job.recordingPath);
    // "Saved" is said only of what a power cut would leave: the file's data
    // and its name in the folder on the disk, not in the kernel's cache.
    outcome.saved = outcome.facts.readable && outcome.facts.synced &&
                    outcome.facts.size >= minimumAudioBytes;
    outcome.writerKilled = job.record.writerKilled;
    outcome.record = job.record;
    outcome.record.event = JournalRecord::Event::End;
    outcome.record.lengthMs = outcome.facts.lengthMs;
    outcome.record.sha256 = outcome.facts.sha256;
    outcome.record.size = outcome.facts.size;
    if (job.listenForSpeech && outcome.facts.readable) {
        // One detector per worker thread, kept: making it costs more than
        // judging a minute of sound.
        thread_local VoiceListener listener;
        const VoiceFigures voice = listener.ofFile(job.recordingPath);
        if (voice.known) {
            outcome.record.speechMs = qRound64(voice.voiceSeconds * 1000);
            outcome.record.speechOverBackgroundDb = voice.overBackgroundDb;
        }
    }
    outcome.journaled = appendJournalRecord(job.journalPath, outcome.record);
    return outcome;
}

} // namespace recording
