#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace recording {

// One copy of a shift found below a folder (a stick, a centre's archive),
// as the check of many copies reports it: what it is, by its bag-info.txt,
// and whether it is whole, by a read of every file from the medium.
struct CopyVerdict {
    QString copy;   // the copy's folder, relative to the folder checked
    QString school; // the folder it lies in, relative to the folder checked; "" at the top
    QString shift, stream, room, date; // as the copy's bag-info.txt gives them, or ""
    int files = 0;   // the shift's files in the copy (data/)
    qint64 bytes = 0;
    bool whole = false;      // every file is there, unchanged, nothing extra; the sheet matches
    bool fromMedium = false; // the bytes came from the medium, not from the computer's memory
    QStringList problems;    // what is wrong, one line each
    QString fingerprint;     // SHA-256 of manifest-sha256.txt, as the sheet prints it
    // "в порядке", "в порядке, но прочитана из памяти компьютера" or
    // "НЕ В ПОРЯДКЕ: …".
    QString verdictText() const;
};

// What the check of a folder found in all.
struct CopiesTotals {
    int copies = 0;
    int whole = 0;
    int notWhole = 0;
    int throughMemory = 0; // whole, but read through the computer's memory
    qint64 bytes = 0;
    bool cancelled = false;
};

// True when `folder` is itself one copy: it has bagit.txt, the note of an
// unfinished copy, a manifest or a data folder.
bool looksLikeCopy(const QString &folder);

// Checks one copy: verifyBag, its bag-info.txt, and its sheet against its
// fingerprint. `root` is the folder the copy was found below.
CopyVerdict checkCopy(const QString &root, const QString &copyPath,
                      const std::atomic_bool *cancel = nullptr);

// How many copies to read at once below `root`: one on a stick (a FUSE
// file system or a removable device), where a second reader only makes the
// one stream seek; as many as the processor has cores elsewhere (an SSD, a
// RAID), where reading outruns one core's SHA-256.
int readersFor(const QString &root);

// Finds every copy below `root`, at any depth and without following a
// link, and checks each on one of `readers` threads as it is found: the
// folders are walked while earlier copies are read, only a few copies wait
// between the two, and no list of all copies or files is kept, so memory
// stays the same for ten copies or ten thousand. `done` is called for each
// copy as it finishes, one call at a time.
CopiesTotals checkCopies(const QString &root, int readers,
                         const std::function<void(const CopyVerdict &)> &done,
                         const std::atomic_bool *cancel = nullptr);

// The copy as one line of the command's output.
QString copyLine(const CopyVerdict &v);
// The copy as one JSON object on one line, for the centre's batch jobs.
QByteArray copyJson(const CopyVerdict &v);
// The table's heading and one row, ";"-separated as LibreOffice and Excel
// open a CSV file in a Russian locale.
QByteArray copiesTableHeading();
QByteArray copiesTableRow(const CopyVerdict &v);
// The printable page "СВОДКА НОСИТЕЛЯ": its head, one entry per copy, and
// its foot with the totals and the signatures.
QString copiesSummaryHead(const QString &root);
QString copiesSummaryEntry(int number, const CopyVerdict &v);
QString copiesSummaryFoot(const CopiesTotals &totals);
// The totals in one sentence.
QString copiesTotalsText(const CopiesTotals &totals);

} // namespace recording
