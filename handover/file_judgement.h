#pragma once

#include "handover/check_rows.h"
#include "handover/shift_witness.h"
#include "listening/voice_survey.h"

#include <atomic>

namespace recording {

// Reads the file of each row of a check once, to its hash, its length and
// its sound, and judges it: against its journal record, its report line's
// length, its speech, and the shift's recording as its witness. The rows
// are read in their order: the shift's row comes before the answers', so
// its sound is heard first.
class FileJudge
{
public:
    FileJudge(ShiftCheck &check, const JournalIndex &index, const std::atomic_bool *cancel);

    // Reads and judges the row's file; rows with no file of the shift to
    // read are left as they are.
    void judge(CheckRow &row);

private:
    // False (and the row says so) when its class folder is a link.
    bool classFolderReadable(CheckRow &row) const;
    void judgeAgainstRecords(CheckRow &row, const LoudnessEnvelope &heard);

    ShiftCheck &m_check;
    const JournalIndex &m_index;
    const std::atomic_bool *m_cancel;
    VoiceListener m_voices; // one detector for every file
    ShiftWitness m_witness;
};

} // namespace recording
