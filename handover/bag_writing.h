#pragma once

#include "handover/bag_export.h"

#include <QByteArray>
#include <QString>

namespace recording {

// The writing half of an export: files put onto the target below the
// copy's folder, each write's failure named by its cause.

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd();
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    int release();

private:
    int m_fd;
};

// Progress and cancelling of one export, and its failures.
struct Writer {
    const std::atomic_bool *cancel = nullptr;
    BagProgress progress;
    qint64 done = 0;
    qint64 total = 0;
    QString stage;
    // Counts `n` bytes done; false once the export is cancelled.
    bool step(qint64 n);
    // Starts the stage `name` and says so; false once the export is cancelled.
    bool enter(const QString &name)
    {
        stage = name;
        return step(0);
    }
    // Fills `result` for a failed write of `what` with errno `error`; false.
    bool fail(int error, const QString &what, BagResult &result) const;
};

// Why a write to the target failed, in the operator's words, from errno.
QString writeFailureText(int error);

// Writes a small file below the copy's folder and puts it on the device.
bool writeTagFile(int bagFd, const QString &name, const QByteArray &content, const Writer &w,
                  BagResult &result);

// Copies each file from below `sourcesFd` to its place below `bagFd`,
// following no link in either, and fills in its copied size and hash. The
// hash is of the bytes read from the original; one that differs from the
// journal's is copied all the same (BagFile::changedAfterRecording).
bool writePayload(int sourcesFd, int bagFd, QVector<BagFile> &files, Writer &w, BagResult &result);

} // namespace recording
