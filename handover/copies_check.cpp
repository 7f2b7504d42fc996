// The check of every copy below a folder: the walk, the threads that read
// the copies, and one copy's verdict.
#include "handover/copies_check.h"

#include "handover/bag_export.h"
#include "handover/bag_verify.h"
#include "handover/medium_title.h"
#include "handover/mount_table.h"
#include "handover/shift_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace recording {

namespace {

// A small file of the copy, never through a link; empty when it cannot be
// read so.
QByteArray readOwnFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return f.read(1 << 20);
}

// Shift, stream, room and date from the line the export writes:
// "Internal-Sender-Description: Смена 3, поток 1, кабинет 14, дата 18.12.2026, …".
void readBagInfo(const QString &copyPath, CopyVerdict &v)
{
    static const QRegularExpression sender(QStringLiteral(
        "^Internal-Sender-Description: Смена (.*), поток (.*), кабинет (.*), дата ([0-9.]+)"));
    const QByteArray info = readOwnFile(copyPath + QStringLiteral("/bag-info.txt"));
    for (const QByteArray &line : info.split('\n')) {
        const auto m = sender.match(QString::fromUtf8(line).trimmed());
        if (!m.hasMatch())
            continue;
        v.shift = m.captured(1);
        v.stream = m.captured(2);
        v.room = m.captured(3);
        v.date = m.captured(4);
    }
}

// The sheet must print the fingerprint of the manifest it lies beside: a
// sheet of another copy, or one edited by hand, does not vouch for this one.
void checkSheet(const QString &copyPath, const QString &fingerprint, QStringList &problems)
{
    const QString sheet = copyPath + QLatin1Char('/') + sheetName();
    const QFileInfo info(sheet);
    if (!info.exists() && !info.isSymLink()) {
        problems << QStringLiteral("нет листа сдачи (") + sheetName() + QLatin1Char(')');
        return;
    }
    if (fingerprint.isEmpty())
        return; // the missing manifest is told by the verification
    if (!readOwnFile(sheet).contains(fingerprint.toLatin1()))
        problems << QStringLiteral("лист сдачи не совпадает с копией: в нём другой отпечаток");
}

// Calls `found` with each copy below `folder`, by name, without following
// links and without looking inside a copy.
void walk(const QString &folder, const std::function<void(const QString &)> &found,
          const std::atomic_bool *cancel)
{
    if (cancel && cancel->load())
        return;
    if (looksLikeCopy(folder)) {
        found(folder);
        return;
    }
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        walk(dir.filePath(name), found, cancel);
}

// Copies found but not yet taken by a reader: bounded, so that the walk
// never runs far ahead of the reading.
class CopyQueue
{
public:
    explicit CopyQueue(size_t room) : m_room(room) {}
    void put(const QString &copy)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_waiting.size() < m_room; });
        m_waiting.push_back(copy);
        m_changed.notify_all();
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }
    // The next copy; false once the walk has ended and none is left.
    bool take(QString *copy)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return !m_waiting.empty() || m_closed; });
        if (m_waiting.empty())
            return false;
        *copy = m_waiting.front();
        m_waiting.pop_front();
        m_changed.notify_all();
        return true;
    }

private:
    const size_t m_room;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<QString> m_waiting;
    bool m_closed = false;
};

void count(CopiesTotals &totals, const CopyVerdict &v)
{
    ++totals.copies;
    totals.bytes += v.bytes;
    if (!v.whole)
        ++totals.notWhole;
    else if (!v.fromMedium)
        ++totals.throughMemory;
    else
        ++totals.whole;
}

} // namespace

bool looksLikeCopy(const QString &folder)
{
    const QDir dir(folder);
    if (dir.exists(QStringLiteral("bagit.txt")) || dir.exists(unfinishedNoteName()) ||
        dir.exists(QStringLiteral("data")))
        return true;
    return !dir.entryList({QStringLiteral("manifest-*.txt")}, QDir::Files | QDir::System)
                .isEmpty();
}

QString CopyVerdict::verdictText() const
{
    if (!whole)
        return QStringLiteral("НЕ В ПОРЯДКЕ: ") + problems.join(QStringLiteral("; "));
    if (!fromMedium)
        return QStringLiteral("в порядке, но прочитана из памяти компьютера, а не с флешки");
    return QStringLiteral("в порядке");
}

CopyVerdict checkCopy(const QString &root, const QString &copyPath, const std::atomic_bool *cancel)
{
    CopyVerdict v;
    const QDir top(root);
    const QFileInfo info(copyPath);
    v.copy = copyPath == root ? info.fileName() : top.relativeFilePath(copyPath);
    const QString parent = top.relativeFilePath(info.absolutePath());
    v.school = copyPath == root || parent == QStringLiteral(".") ? QString() : parent;
    readBagInfo(copyPath, v);
    const VerifyResult checked = verifyBag(copyPath, {}, cancel);
    v.files = checked.payloadFiles;
    v.bytes = checked.payloadBytes;
    v.fromMedium = checked.medium.fromMedium();
    v.problems = checked.problems;
    if (QFileInfo::exists(copyPath + QStringLiteral("/bagit.txt"))) {
        v.fingerprint = sha256OfFile(copyPath + QStringLiteral("/manifest-sha256.txt"), cancel);
        checkSheet(copyPath, v.fingerprint, v.problems);
    }
    v.whole = checked.ok && v.problems.isEmpty();
    return v;
}

int readersFor(const QString &root)
{
    const MountEntry mount = mountOf(root);
    if (mount.fuse() || onRemovableDevice(mount))
        return 1;
    return qMax(1, QThread::idealThreadCount());
}

CopiesTotals checkCopies(const QString &root, int readers,
                         const std::function<void(const CopyVerdict &)> &done,
                         const std::atomic_bool *cancel)
{
    const QString top = QFileInfo(root).absoluteFilePath();
    CopiesTotals totals;
    std::mutex doneLock;
    CopyQueue queue(size_t(qMax(1, readers)) * 2);
    std::vector<std::thread> threads;
    for (int i = 0; i < qMax(1, readers); ++i)
        threads.emplace_back([&] {
            QString copy;
            while (queue.take(&copy)) {
                const CopyVerdict v = checkCopy(top, copy, cancel);
                std::lock_guard<std::mutex> lock(doneLock);
                count(totals, v);
                done(v);
            }
        });
    walk(top, [&](const QString &copy) { queue.put(copy); }, cancel);
    queue.close();
    for (std::thread &t : threads)
        t.join();
    totals.cancelled = cancel && cancel->load();
    return totals;
}

} // namespace recording
