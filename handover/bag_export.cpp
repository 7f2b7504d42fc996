#include "handover/bag_export.h"

#include "listening/mp3_survey.h"
#include "records/sha256.h"
#include "handover/storable_names.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace recording {

namespace {

constexpr qint64 kBlock = 1 << 20;
// Room every file may waste on the target: exFAT sticks use clusters of up
// to 128 KiB, and the folders and tag files need a little more.
constexpr qint64 kSlackPerFile = 128 * 1024;
constexpr qint64 kSlackPerBag = 1 << 20;

const QByteArray kBagitTxt = "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n";

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Why a write to the target failed, in the operator's words.
QString failureText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QStringLiteral(
            "На носителе кончилось место, копия не дописана. "
            "Возьмите носитель побольше или освободите место и запишите копию заново.");
    case EROFS:
    case EACCES:
    case EPERM:
        return QStringLiteral(
            "На носитель нельзя записывать. "
            "Снимите с него защиту от записи или выберите другой и запишите копию заново.");
    default:
        return QStringLiteral("Носитель отключился или не отвечает, копия не дописана. "
                              "Вставьте носитель снова и запишите копию заново.");
    }
}

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    int closeChecked()
    {
        const int r = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return r;
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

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

void syncFolder(const QString &path)
{
    Fd dir(::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok())
        ::fsync(dir.get()); // some FUSE file systems have no folder sync: the files' own is enough
}

// Hashes a file as the device has it: the file's cached pages are dropped
// first, so the read goes to the device and not to memory.
QString deviceSha256(const QString &path, qint64 *bytes, const std::function<bool(qint64)> &step,
                     int *error)
{
    Fd fd(::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) {
        *error = errno;
        return {};
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    Sha256 hash;
    QByteArray buffer(int(kBlock), Qt::Uninitialized);
    *bytes = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            return {};
        }
        if (n == 0)
            break;
        hash.addData(buffer.constData(), n);
        *bytes += n;
        if (!step(n)) {
            *error = ECANCELED;
            return {};
        }
    }
    return hash.hexResult();
}

struct Writer {
    const std::atomic_bool *cancel = nullptr;
    BagProgress progress;
    qint64 done = 0;
    qint64 total = 0;
    QString stage;
    bool step(qint64 n)
    {
        done += n;
        if (progress)
            progress(done, total, stage);
        return !(cancel && cancel->load());
    }
};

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

// Copies `source` to the new file `dest`, hashing what it reads; the copy
// is left open in `copies`, to be synced with the others. The hash is of
// the original's bytes.
bool copyFile(const QString &source, const QString &dest, Writer &w, QString *sha256,
              qint64 *copied, OpenCopies *copies, int *error, bool *sourceFault)
{
    *sourceFault = false;
    *copied = 0;
    Fd in(::open(encoded(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.ok()) {
        *error = errno;
        *sourceFault = true;
        return false;
    }
    Fd out(::open(encoded(dest).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0644));
    if (!out.ok()) {
        *error = errno;
        return false;
    }
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 hash;
    QByteArray buffer(int(kBlock), Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            *sourceFault = true;
            return false;
        }
        if (n == 0)
            break;
        hash.addData(buffer.constData(), n);
        if (!writeAll(out.get(), buffer.constData(), n)) {
            *error = errno;
            return false;
        }
        *copied += n;
        if (!w.step(n)) {
            *error = ECANCELED;
            return false;
        }
    }
    copies->files.emplace_back(out.release(), dest);
    *sha256 = hash.hexResult();
    return true;
}

bool writeTagFile(const QString &path, const QByteArray &content, int *error)
{
    Fd out(::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                  0644));
    if (!out.ok() || !writeAll(out.get(), content.constData(), content.size()) ||
        ::fsync(out.get()) != 0) {
        *error = errno;
        return false;
    }
    ::posix_fadvise(out.get(), 0, 0, POSIX_FADV_DONTNEED);
    if (out.closeChecked() != 0) {
        *error = errno;
        return false;
    }
    return true;
}

QString sha256Of(const QByteArray &data)
{
    return Sha256::hexOf(data);
}

QByteArray manifestLine(const QString &sha, const QString &path)
{
    // The station's names hold no line break; a "%" is written as BagIt
    // asks, though then only BagIt tools, not sha256sum, read that line.
    QString p = path;
    p.replace(QLatin1Char('%'), QStringLiteral("%25"));
    return sha.toLatin1() + "  " + p.toUtf8() + '\n';
}

QString manifestPath(QString p)
{
    p.replace(QStringLiteral("%0D"), QStringLiteral("\r"), Qt::CaseInsensitive);
    p.replace(QStringLiteral("%0A"), QStringLiteral("\n"), Qt::CaseInsensitive);
    p.replace(QStringLiteral("%25"), QStringLiteral("%"));
    return p;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" МБ");
}

} // namespace

QString unfinishedNoteName()
{
    return QStringLiteral("КОПИЯ-НЕ-ЗАВЕРШЕНА.txt");
}

QString sheetName()
{
    return QStringLiteral("ЛИСТ-СДАЧИ.txt");
}

BagPlan planBag(const ShiftCheck &check)
{
    BagPlan plan;
    plan.check = check;
    plan.bagName = storableName(check.stem);
    const auto add = [&](const QString &rel, const CheckRow *row) {
        const QString source = check.recordingsFolder + rel;
        const QFileInfo info(source);
        if (!info.isFile() || info.isSymLink())
            return;
        BagFile f;
        f.source = source;
        f.bagPath = QStringLiteral("data/") + storablePath(rel);
        f.size = info.size();
        if (row) {
            f.recordedSha256 = row->journalSha256.toLower();
            f.length = row->decodedSeconds >= 0 ? clockSpan(row->decodedSeconds) : QString();
            f.verdict = verdict(*row);
        }
        plan.totalBytes += f.size;
        plan.files << f;
    };
    add(QFileInfo(check.reportPath).fileName(), nullptr);
    add(QFileInfo(check.journalPath).fileName(), nullptr);
    QSet<QString> added;
    for (const CheckRow &row : check.rows) {
        if (row.kind == CheckRow::Journal || row.file.isEmpty() || !row.exists ||
            added.contains(row.file))
            continue;
        added.insert(row.file);
        add(row.file, &row);
    }
    const ShiftInfo &i = check.info;
    plan.externalIdentifier = check.stem;
    plan.senderDescription =
        i.parsed
            ? QStringLiteral("Смена %1, поток %2, кабинет %3, дата %4, начало %5")
                  .arg(i.shift, i.stream, i.room, i.date.toString(QStringLiteral("dd.MM.yyyy")),
                       i.start.toString(QStringLiteral("HH:mm:ss")))
            : QStringLiteral("Смена ") + check.stem;
    return plan;
}

QString handoverSheet(const BagPlan &plan, const QString &bagPath)
{
    QStringList s;
    const ShiftCheck &c = plan.check;
    s << QStringLiteral("ЛИСТ СДАЧИ ЗАПИСЕЙ СМЕНЫ") << QString();
    s << plan.senderDescription;
    s << QStringLiteral("Папка копии: ") + bagPath;
    s << QStringLiteral("Дата записи копии: ") +
             QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    int flagged = 0;
    for (const CheckRow &r : c.rows)
        flagged += !r.ok();
    s << QStringLiteral("Ответов в отчёте: %1").arg(c.answerCount());
    s << QStringLiteral("Файлов в копии: %1, всего %2 байт")
             .arg(plan.files.size())
             .arg(plan.totalBytes);
    s << QStringLiteral("Строк проверки с замечаниями: %1").arg(flagged);
    if (c.depth == CheckDepth::Listing)
        s << QStringLiteral(
            "Звук записей перед копией не проверялся; каждый файл сверен с журналом "
            "по SHA-256 при копировании.");
    s << QString();
    s << QStringLiteral("Файлы (длина записи, размер в байтах, SHA-256, итог проверки):");
    int n = 0;
    for (const BagFile &f : plan.files) {
        s << QStringLiteral("%1. %2").arg(++n).arg(f.bagPath);
        s << QStringLiteral("   длина %1, размер %2, SHA-256 %3")
                 .arg(f.length.isEmpty() ? QStringLiteral("—") : f.length)
                 .arg(f.size)
                 .arg(f.recordedSha256.isEmpty() ? QStringLiteral("(см. manifest-sha256.txt)")
                                                 : f.recordedSha256);
        if (!f.verdict.isEmpty())
            s << QStringLiteral("   итог: ") + f.verdict;
    }
    bool missing = false;
    for (const CheckRow &r : c.rows) {
        if (r.kind == CheckRow::Answer && !r.exists) {
            if (!missing)
                s << QString() << QStringLiteral("Строки отчёта без файла:");
            missing = true;
            s << QStringLiteral("   ") + r.reportLine + QStringLiteral(" — ") + verdict(r);
        }
    }
    s << QString();
    s << QStringLiteral("Знаки \"*:<>?\\| в именах файлов и точка в конце имени записаны "
                        "широкими двойниками (？ ： ＊ ＂ ＜ ＞ ＼ ｜ ．); имена, как их ввели, "
                        "хранит журнал смены.");
    s << QString();
    s << QStringLiteral("Сдал:   ______________________  ______________  «___» ________ 20__ г.");
    s << QStringLiteral("        (подпись)               (Ф. И. О.)");
    s << QString();
    s << QStringLiteral("Принял: ______________________  ______________  «___» ________ 20__ г.");
    s << QStringLiteral("        (подпись)               (Ф. И. О.)");
    return s.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

BagResult writeBag(const BagPlan &plan, const QString &target, const BagProgress &progress,
                   const std::atomic_bool *cancel)
{
    BagResult result;
    const QString bagDir = QDir(target).absoluteFilePath(plan.bagName);
    result.bagPath = bagDir;

    if (!QFileInfo(target).isDir()) {
        result.message = QStringLiteral("Носитель не найден. Вставьте его и выберите снова.");
        result.detail = target;
        return result;
    }
    // An unfinished copy left by an earlier try goes first: it is no copy,
    // and its room is needed for the new one.
    const QFileInfo existing(bagDir);
    if (existing.exists() || existing.isSymLink()) {
        if (existing.isSymLink() || !existing.isDir()) {
            result.message = QStringLiteral("На носителе уже есть файл с именем копии. "
                                            "Выберите другое место.");
            result.detail = bagDir;
            return result;
        }
        if (QFileInfo::exists(bagDir + QStringLiteral("/bagit.txt"))) {
            result.message = QStringLiteral("На носителе уже есть готовая копия этой смены. "
                                            "Проверьте её или выберите другой носитель.");
            result.detail = bagDir;
            return result;
        }
        if (!QFileInfo::exists(bagDir + QLatin1Char('/') + unfinishedNoteName()) &&
            !QDir(bagDir).isEmpty()) {
            result.message = QStringLiteral("На носителе уже есть папка с именем копии, "
                                            "но это не копия смены. Выберите другое место.");
            result.detail = bagDir;
            return result;
        }
        // An unfinished copy of this shift: it is made anew.
        if (!QDir(bagDir).removeRecursively()) {
            result.message = QStringLiteral("Незаконченную копию на носителе не удалось убрать. "
                                            "Проверьте носитель и запишите копию заново.");
            result.detail = bagDir;
            return result;
        }
    }

    // Then room: nothing is written to a target that cannot take it all.
    QStorageInfo storage(target);
    storage.refresh();
    const qint64 tagBytes = 64 * 1024 + plan.files.size() * 512;
    const qint64 needed =
        plan.totalBytes + tagBytes + kSlackPerBag + kSlackPerFile * (plan.files.size() + 8);
    if (storage.bytesAvailable() < needed) {
        result.message = QStringLiteral("На носителе мало места для копии смены. "
                                        "Возьмите носитель побольше или освободите место.");
        result.detail = QStringLiteral("Нужно %1, свободно %2.")
                            .arg(megabytes(needed), megabytes(storage.bytesAvailable()));
        return result;
    }

    Writer w;
    w.cancel = cancel;
    w.progress = progress;
    w.total = plan.totalBytes * 2;
    int error = 0;
    const auto fail = [&](int err, const QString &what) {
        if (err == ECANCELED)
            result.message = QStringLiteral("Запись копии отменена. Незаконченная копия помечена "
                                            "на носителе; её можно записать заново.");
        else
            result.message = failureText(err);
        result.detail = what + QStringLiteral(" (") + QString::fromLocal8Bit(strerror(err)) +
                        QStringLiteral(")");
        return result;
    };

    if (!QDir().mkpath(bagDir))
        return fail(errno ? errno : EIO, bagDir);
    if (!writeTagFile(
            bagDir + QLatin1Char('/') + unfinishedNoteName(),
            QStringLiteral("Копия смены не завершена: её запись прервалась или идёт сейчас.\n"
                           "Эта копия недействительна. Запишите её заново.\n")
                .toUtf8(),
            &error))
        return fail(error, unfinishedNoteName());
    syncFolder(bagDir);

    // The payload, each file hashed as it is read from the original.
    QByteArray manifestText;
    qint64 octets = 0;
    w.stage = QStringLiteral("Запись на носитель");
    OpenCopies copies;
    for (const BagFile &f : plan.files) {
        const QString dest = bagDir + QLatin1Char('/') + f.bagPath;
        if (!QDir().mkpath(QFileInfo(dest).absolutePath()))
            return fail(errno ? errno : EIO, f.bagPath);
        QString sha;
        qint64 copied = 0;
        bool sourceFault = false;
        if (!copyFile(f.source, dest, w, &sha, &copied, &copies, &error, &sourceFault)) {
            if (sourceFault) {
                result.message = QStringLiteral("Файл записи не читается на этом компьютере. "
                                                "Проверьте смену заново.");
                result.detail = f.source;
                return result;
            }
            return fail(error, f.bagPath);
        }
        if (!f.recordedSha256.isEmpty() && sha != f.recordedSha256) {
            result.message =
                QStringLiteral("Файл изменён после записи: он не тот, что записала станция. "
                               "Копия не записана; сообщите об этом ответственному за экзамен.");
            result.detail = f.bagPath;
            return result;
        }
        manifestText +=
            manifestLine(f.recordedSha256.isEmpty() ? sha : f.recordedSha256, f.bagPath);
        octets += copied;
    }
    // On the device, then out of the cache, so that the read-back below
    // comes from the device and not from memory.
    for (auto &copy : copies.files) {
        const int fd = copy.first;
        copy.first = -1;
        const int synced = ::fsync(fd);
        const int syncError = errno;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        if (synced != 0 || ::close(fd) != 0)
            return fail(synced != 0 ? syncError : errno, copy.second.mid(bagDir.size() + 1));
    }
    copies.files.clear();
    QSet<QString> folders;
    for (const BagFile &f : plan.files)
        folders.insert(QFileInfo(bagDir + QLatin1Char('/') + f.bagPath).absolutePath());
    for (const QString &folder : folders)
        syncFolder(folder);

    // The tag files. bagit.txt comes last of all, once everything is read
    // back: a bag without it is no bag.
    const QByteArray bagInfo =
        (QStringLiteral("Bagging-Date: ") + QDate::currentDate().toString(Qt::ISODate) +
         QStringLiteral("\nPayload-Oxum: %1.%2\n").arg(octets).arg(plan.files.size()) +
         QStringLiteral("External-Identifier: ") + plan.externalIdentifier +
         QStringLiteral("\nInternal-Sender-Description: ") + plan.senderDescription +
         QStringLiteral("\nBag-Software-Agent: vorarezididez-handover\n"))
            .toUtf8();
    const QByteArray sheet = handoverSheet(plan, bagDir).toUtf8();
    const QList<QPair<QString, QByteArray>> tags = {
        {QStringLiteral("bag-info.txt"), bagInfo},
        {QStringLiteral("manifest-sha256.txt"), manifestText},
        {sheetName(), sheet},
    };
    QByteArray tagManifest;
    for (const auto &t : tags) {
        if (!writeTagFile(bagDir + QLatin1Char('/') + t.first, t.second, &error))
            return fail(error, t.first);
        tagManifest += manifestLine(sha256Of(t.second), t.first);
    }
    tagManifest += manifestLine(sha256Of(kBagitTxt), QStringLiteral("bagit.txt"));
    if (!writeTagFile(bagDir + QStringLiteral("/tagmanifest-sha256.txt"), tagManifest, &error))
        return fail(error, QStringLiteral("tagmanifest-sha256.txt"));
    syncFolder(bagDir);

    // Read back from the device.
    w.stage = QStringLiteral("Проверка записанного");
    QHash<QString, QString> expected;
    for (const QByteArray &line : manifestText.split('\n'))
        if (!line.isEmpty())
            expected.insert(manifestPath(QString::fromUtf8(line.mid(66))),
                            QString::fromLatin1(line.left(64)));
    for (const BagFile &f : plan.files) {
        qint64 bytes = 0;
        const QString sha = deviceSha256(
            bagDir + QLatin1Char('/') + f.bagPath, &bytes, [&](qint64 n) { return w.step(n); },
            &error);
        if (sha.isEmpty())
            return fail(error, f.bagPath);
        if (sha != expected.value(f.bagPath)) {
            result.message = QStringLiteral(
                "Записанный на носитель файл отличается от исходного: "
                "носитель неисправен. Возьмите другой носитель и запишите копию заново.");
            result.detail = f.bagPath;
            return result;
        }
    }
    for (const auto &t : tags) {
        qint64 bytes = 0;
        const QString sha = deviceSha256(
            bagDir + QLatin1Char('/') + t.first, &bytes, [](qint64) { return true; }, &error);
        if (sha != sha256Of(t.second)) {
            if (sha.isEmpty())
                return fail(error, t.first);
            result.message = QStringLiteral(
                "Записанный на носитель файл отличается от исходного: "
                "носитель неисправен. Возьмите другой носитель и запишите копию заново.");
            result.detail = t.first;
            return result;
        }
    }

    if (!writeTagFile(bagDir + QStringLiteral("/bagit.txt"), kBagitTxt, &error))
        return fail(error, QStringLiteral("bagit.txt"));
    syncFolder(bagDir);
    if (::unlink(encoded(bagDir + QLatin1Char('/') + unfinishedNoteName()).constData()) != 0)
        return fail(errno, unfinishedNoteName());
    syncFolder(bagDir);
    result.done = true;
    result.message = QStringLiteral("Копия смены записана и проверена.");
    result.detail = QStringLiteral("%1: файлов %2, %3.")
                        .arg(bagDir)
                        .arg(plan.files.size())
                        .arg(megabytes(plan.totalBytes));
    return result;
}

VerifyResult verifyBag(const QString &bagPath, const BagProgress &progress,
                       const std::atomic_bool *cancel)
{
    VerifyResult v;
    const QDir bag(QFileInfo(bagPath).absoluteFilePath());
    if (!QFileInfo::exists(bag.filePath(QStringLiteral("bagit.txt")))) {
        v.problems << (QFileInfo::exists(bag.filePath(unfinishedNoteName()))
                           ? QStringLiteral("копия не завершена: её запись прервалась")
                           : QStringLiteral(
                                 "bagit.txt: нет, это не копия смены или она не завершена"));
        return v;
    }
    const auto readManifest = [&](const QString &name, QHash<QString, QString> &out) {
        QFile f(bag.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) {
            v.problems << name + QStringLiteral(": нет или не читается");
            return;
        }
        for (QByteArray raw : f.readAll().split('\n')) {
            if (raw.endsWith('\r'))
                raw.chop(1);
            if (raw.trimmed().isEmpty())
                continue;
            const int space = raw.indexOf(' ');
            QByteArray path = raw.mid(space + 1);
            if (path.startsWith(' ') || path.startsWith('*'))
                path = path.mid(1);
            if (space != 64) {
                v.problems << name + QStringLiteral(": испорченная строка");
                continue;
            }
            const QString decoded = manifestPath(QString::fromUtf8(path));
            // A bag from elsewhere may name anything: only files inside it
            // are read.
            if (decoded.startsWith(QLatin1Char('/')) ||
                decoded.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
                v.problems << name + QStringLiteral(": путь за пределами копии: ") + decoded;
                continue;
            }
            out.insert(decoded, QString::fromLatin1(raw.left(64)).toLower());
        }
    };
    QHash<QString, QString> payload, tags;
    readManifest(QStringLiteral("manifest-sha256.txt"), payload);
    readManifest(QStringLiteral("tagmanifest-sha256.txt"), tags);

    // Every file under data/ must be in the manifest.
    QDirIterator it(bag.filePath(QStringLiteral("data")), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QSet<QString> present;
    qint64 total = 0;
    while (it.hasNext()) {
        it.next();
        const QString rel = bag.relativeFilePath(it.filePath());
        present.insert(rel);
        total += it.fileInfo().size();
        if (!payload.contains(rel))
            v.problems << rel + QStringLiteral(": лишний файл, его нет в описи");
    }
    qint64 done = 0;
    const auto checkAll = [&](const QHash<QString, QString> &list) {
        QStringList names = list.keys();
        names.sort();
        for (const QString &name : names) {
            if (cancel && cancel->load())
                return;
            const QString path = bag.filePath(name);
            if (!QFileInfo(path).isFile()) {
                v.problems << name + QStringLiteral(": файла нет");
                continue;
            }
            qint64 bytes = 0;
            int error = 0;
            const QString sha = deviceSha256(
                path, &bytes,
                [&](qint64 n) {
                    done += n;
                    if (progress)
                        progress(done, total, QStringLiteral("Проверка копии"));
                    return !(cancel && cancel->load());
                },
                &error);
            if (sha.isEmpty() && error != 0) {
                v.problems << name + QStringLiteral(": не читается (") +
                                  QString::fromLocal8Bit(strerror(error)) + QLatin1Char(')');
                continue;
            }
            ++v.files;
            v.bytes += bytes;
            if (sha != list.value(name))
                v.problems << name + QStringLiteral(": изменён, SHA-256 не совпадает с описью");
        }
    };
    checkAll(payload);
    checkAll(tags);
    if (cancel && cancel->load()) {
        v.problems << QStringLiteral("проверка прервана");
        return v;
    }
    // Payload-Oxum: the count and bytes the payload had when it was bagged.
    QFile info(bag.filePath(QStringLiteral("bag-info.txt")));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (!line.startsWith("Payload-Oxum:"))
                continue;
            const QList<QByteArray> parts = line.mid(13).trimmed().split('.');
            qint64 bytes = 0;
            for (const QString &name : payload.keys())
                bytes += QFileInfo(bag.filePath(name)).size();
            if (parts.size() != 2 || parts[0].toLongLong() != bytes ||
                parts[1].toInt() != present.size())
                v.problems << QStringLiteral(
                    "bag-info.txt: Payload-Oxum не совпадает с содержимым");
        }
    }
    v.ok = v.problems.isEmpty();
    return v;
}

} // namespace recording
