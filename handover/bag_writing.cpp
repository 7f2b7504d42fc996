#include "handover/bag_writing.h"

#include "handover/beneath.h"
#include "records/sha256.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace recording {

namespace {

// The copy is put on the device as it goes, in steps of this many bytes.
// Without them a shift fits into the computer's memory within seconds, the
// progress stands still through one long flush at the end, and a cancel
// waits for that flush; with them the progress counts bytes on the stick,
// and a cancel is taken within one step (a few seconds on a slow stick).
constexpr qint64 kSyncEvery = 16 << 20;

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies already written, still open: each is put on the device with one
// fsync once all are written, so that the device flushes once for many
// files rather than once for each. Whatever is left is closed on the way out.
struct OpenCopies {
    std::vector<std::pair<int, QString>> files;
    OpenCopies() = default;
    OpenCopies(const OpenCopies &) = delete;
    OpenCopies &operator=(const OpenCopies &) = delete;
    ~OpenCopies()
    {
        for (const auto &f : files)
            if (f.first >= 0)
                ::close(f.first);
    }
};

// The folders of `path` below the copy's folder, made where missing.
bool makeFolders(int bagFd, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    QString prefix;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        prefix += (i ? QStringLiteral("/") : QString()) + parts[i];
        if (::mkdirat(bagFd, QFile::encodeName(prefix).constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Copies one file; the copy is left open in `copies`.
bool copyOne(int sourcesFd, int bagFd, BagFile &f, Writer &w, OpenCopies &copies, BagResult &result)
{
    const Fd in(openBeneath(sourcesFd, f.source, O_RDONLY));
    if (!in.ok()) {
        result.message = errno == ELOOP
                             ? QStringLiteral("На пути к файлу записи ссылка: такой файл не "
                                              "копируется. Проверьте смену заново.")
                             : QStringLiteral("Файл записи не читается на этом компьютере. "
                                              "Проверьте смену заново.");
        result.detail = QStringLiteral("Файл: ") + f.source;
        return false;
    }
    if (!makeFolders(bagFd, f.bagPath))
        return w.fail(errno, f.bagPath, result);
    Fd out(openBeneath(bagFd, f.bagPath, O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (!out.ok())
        return w.fail(errno, f.bagPath, result);
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    int writeError = 0;
    qint64 unsynced = 0;
    const HashedRead read = hashDescriptor(in.get(), [&](const char *data, qint64 n) {
        if (!writeAll(out.get(), data, n)) {
            writeError = errno;
            return false;
        }
        unsynced += n;
        if (unsynced >= kSyncEvery) {
            if (::fdatasync(out.get()) != 0) {
                writeError = errno;
                return false;
            }
            unsynced = 0;
        }
        return w.step(n);
    });
    if (writeError != 0)
        return w.fail(writeError, f.bagPath, result);
    if (read.error == ECANCELED)
        return w.fail(ECANCELED, f.bagPath, result);
    if (!read.complete) {
        result.message = QStringLiteral("Файл записи не читается на этом компьютере. "
                                        "Проверьте смену заново.");
        result.detail = QStringLiteral("Файл: ") + f.source;
        return false;
    }
    f.copiedSha256 = read.sha256;
    f.copiedSize = read.size;
    copies.files.emplace_back(out.release(), f.bagPath);
    return true;
}

} // namespace

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int Fd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool Writer::step(qint64 n)
{
    done += n;
    if (progress)
        progress(done, total, stage);
    return !(cancel && cancel->load());
}

bool Writer::fail(int error, const QString &what, BagResult &result) const
{
    // The cause is said in words of the program's own; the system's error
    // text would come in English.
    result.message =
        error == ECANCELED
            ? QStringLiteral("Запись копии отменена. Незаконченная копия помечена на носителе; "
                             "её можно записать заново.")
            : writeFailureText(error);
    result.detail = (error == ECANCELED ? QStringLiteral("Остановлена на файле: ")
                                        : QStringLiteral("Файл: ")) +
                    what;
    return false;
}

QString writeFailureText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("На носителе кончилось место, копия не дописана. Возьмите носитель "
                              "побольше или освободите место и запишите копию заново.");
    case EFBIG:
        return QStringLiteral("Файл записи больше, чем файловая система носителя хранит в одном "
                              "файле (FAT32 — до 4 ГБ). Возьмите носитель с exFAT и запишите "
                              "копию заново.");
    case EROFS:
        return QStringLiteral("Носитель открыт только для чтения. Снимите с него защиту от "
                              "записи или выберите другой и запишите копию заново.");
    case EACCES:
    case EPERM:
        return QStringLiteral("На этот носитель или в эту папку у вас нет права записывать. "
                              "Выберите другое место и запишите копию заново.");
    case ENAMETOOLONG:
        return QStringLiteral("Имя файла или путь слишком длинны для этого носителя. Выберите "
                              "папку ближе к корню носителя и запишите копию заново.");
    case EEXIST:
        return QStringLiteral("На носителе уже есть файл с именем файла копии: носитель не "
                              "различает какие-то имена. Возьмите другой носитель и запишите "
                              "копию заново.");
    case EINVAL:
    case EILSEQ:
        return QStringLiteral("Носитель не принимает имя одного из файлов. Возьмите носитель "
                              "с exFAT и запишите копию заново.");
    case EIO:
    case ENODEV:
    case ENXIO:
    case ENOTCONN:
    case ESHUTDOWN:
    case ECONNABORTED:
    case ENOENT:
        return QStringLiteral("Носитель отключился или не отвечает, копия не дописана. "
                              "Вставьте носитель снова и запишите копию заново.");
    default:
        return QStringLiteral("Запись на носитель не удалась, копия не дописана. Проверьте "
                              "носитель и запишите копию заново.");
    }
}

bool writeTagFile(int bagFd, const QString &name, const QByteArray &content, const Writer &w,
                  BagResult &result)
{
    Fd out(openBeneath(bagFd, name, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!out.ok() || !writeAll(out.get(), content.constData(), content.size()) ||
        ::fsync(out.get()) != 0)
        return w.fail(errno, name, result);
    ::posix_fadvise(out.get(), 0, 0, POSIX_FADV_DONTNEED);
    if (::close(out.release()) != 0)
        return w.fail(errno, name, result);
    return true;
}

bool writePayload(int sourcesFd, int bagFd, QVector<BagFile> &files, Writer &w, BagResult &result)
{
    OpenCopies copies;
    for (BagFile &f : files)
        if (!copyOne(sourcesFd, bagFd, f, w, copies, result))
            return false;
    // On the device, then out of the file's cache.
    for (auto &copy : copies.files) {
        const int fd = copy.first;
        copy.first = -1;
        const int synced = ::fsync(fd);
        const int syncError = errno;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        if (synced != 0 || ::close(fd) != 0)
            return w.fail(synced != 0 ? syncError : errno, copy.second, result);
    }
    QSet<QString> folders;
    for (const BagFile &f : files)
        folders.insert(f.bagPath.section(QLatin1Char('/'), 0, -2));
    for (const QString &folder : folders) {
        // Some FUSE file systems have no folder sync: the files' own is enough.
        const Fd dir(openBeneath(bagFd, folder, O_RDONLY | O_DIRECTORY));
        if (dir.ok())
            ::fsync(dir.get());
    }
    ::fsync(bagFd);
    return true;
}

} // namespace recording
