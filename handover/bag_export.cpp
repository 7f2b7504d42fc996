#include "handover/bag_export.h"

#include "handover/bag_folder.h"
#include "handover/bag_writing.h"
#include "handover/copy_renewal.h"
#include "handover/beneath.h"
#include "handover/size_text.h"
#include "records/sha256.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStorageInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace recording {

namespace {

// Room every file may waste on the target: exFAT sticks use clusters of up
// to 128 KiB, and the folders and tag files need a little more.
constexpr qint64 kSlackPerFile = 128 * 1024;
constexpr qint64 kSlackPerBag = 1 << 20;

const QByteArray kBagitTxt = "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n";

QByteArray manifestLine(const QString &sha, const QString &path)
{
    // The stored names hold no '%' and no line break: nothing to escape.
    return sha.toLatin1() + "  " + path.toUtf8() + '\n';
}

bool enoughRoom(const BagPlan &plan, const QString &target, BagResult &result)
{
    QStorageInfo storage(target);
    storage.refresh();
    const qint64 tagBytes = 64 * 1024 + plan.files.size() * 512;
    const qint64 needed =
        plan.totalBytes + tagBytes + kSlackPerBag + kSlackPerFile * (plan.files.size() + 8);
    if (storage.bytesAvailable() >= needed)
        return true;
    result.message = QStringLiteral("На носителе мало места для копии смены. "
                                    "Возьмите носитель побольше или освободите место.");
    result.detail = QStringLiteral("Нужно %1, свободно %2.")
                        .arg(sizeText(needed), sizeText(storage.bytesAvailable()));
    return false;
}

qint64 copiedBytes(const QVector<BagFile> &files)
{
    qint64 octets = 0;
    for (const BagFile &f : files)
        octets += f.copiedSize;
    return octets;
}

// The names on the stick, as it lists them, against the manifest: a stick
// that merged two names, or changed one, is caught here.
QString listingMismatch(int bagFd, const QVector<BagFile> &files)
{
    QVector<FoundFile> found;
    if (!listBeneath(bagFd, QStringLiteral("data"), &found))
        return QStringLiteral("data");
    QSet<QString> listed, expected;
    for (const FoundFile &f : found)
        listed.insert(f.path);
    for (const BagFile &f : files)
        expected.insert(f.bagPath);
    for (const QString &p : expected)
        if (!listed.contains(p))
            return p;
    for (const QString &p : listed)
        if (!expected.contains(p))
            return p;
    return {};
}

// Reads the named files back from the medium and compares each with `sums`.
bool readBack(int bagFd, const QString &bagDir, const QHash<QString, QString> &sums, Writer &w,
              BagResult &result)
{
    result.readBack = prepareMediumRead(bagDir);
    // What this export wrote is in memory: without the buffers dropped, the
    // read-back cannot come from the stick, whatever was read before.
    if (result.readBack.how == MediumRead::Replugged)
        result.readBack.how = MediumRead::Cached;
    w.step(0);
    QStringList names = sums.keys();
    names.sort();
    for (const QString &name : names) {
        const MediumHash h =
            hashFromMedium(bagFd, name, result.readBack, {QStringLiteral("sha256")},
                           [&](qint64 n) { return w.step(n); });
        if (h.error != 0)
            return w.fail(h.error, name, result);
        if (h.digests.value(QStringLiteral("sha256")) != sums.value(name)) {
            result.message = QStringLiteral(
                "Записанный на носитель файл отличается от исходного: "
                "носитель неисправен. Возьмите другой носитель и запишите копию заново.");
            result.detail = QStringLiteral("Файл: ") + name;
            return false;
        }
    }
    return true;
}

// The bag's declaration and its sheet, once everything else is on the
// stick and read back: bagit.txt, then the unfinished note goes, and last
// the sheet's draft is renamed to the sheet. Until that rename the copy
// holds nothing that reads as a sheet, and the note or the draft says it is
// unfinished.
bool declareFinished(int bagFd, Writer &sure, BagResult &result)
{
    const QByteArray draft = QFile::encodeName(sheetDraftName());
    const QByteArray sheet = QFile::encodeName(sheetName());
    sure.enter(QStringLiteral("Завершение копии"));
    if (!writeTagFile(bagFd, QStringLiteral("bagit.txt"), kBagitTxt, sure, result))
        return false;
    if (::unlinkat(bagFd, QFile::encodeName(unfinishedNoteName()).constData(), 0) != 0)
        return sure.fail(errno, unfinishedNoteName(), result);
    if (::renameat(bagFd, draft.constData(), bagFd, sheet.constData()) != 0)
        return sure.fail(errno, sheetName(), result);
    // The rename on the device: a folder's fsync where the file system has
    // one, and the sheet's own, which on exfat-fuse writes the whole stick.
    ::fsync(bagFd);
    const Fd written(openBeneath(bagFd, sheetName(), O_RDONLY));
    if (!written.ok() || ::fsync(written.get()) != 0)
        return sure.fail(errno, sheetName(), result);
    return true;
}

// The tag files: bag-info.txt and the manifest, the sheet under its
// draft's name, the tag manifest, all read back; then the copy is declared
// finished. From the sheet on, a cancel is no longer taken: what is left is
// a few small files.
bool writeTags(int bagFd, const QString &bagDir, const BagPlan &written,
               const QByteArray &manifest, const MediumAccess &payloadRead, Writer &w,
               BagResult &result)
{
    const qint64 octets = copiedBytes(written.files);
    const QByteArray bagInfo =
        (QStringLiteral("Bagging-Date: ") + QDate::currentDate().toString(Qt::ISODate) +
         QStringLiteral("\nPayload-Oxum: %1.%2\n").arg(octets).arg(written.files.size()) +
         QStringLiteral("External-Identifier: ") + written.externalIdentifier +
         QStringLiteral("\nInternal-Sender-Description: ") + written.senderDescription +
         QStringLiteral("\nBag-Software-Agent: vorarezididez-handover\n"))
            .toUtf8();
    result.fingerprint = Sha256::hexOf(manifest);
    const QByteArray sheet =
        handoverSheet(written, bagDir, payloadRead, result.fingerprint).toUtf8();
    if (!w.enter(QStringLiteral("Запись описи копии")))
        return w.fail(ECANCELED, QStringLiteral("manifest-sha256.txt"), result);
    if (!writeTagFile(bagFd, QStringLiteral("bag-info.txt"), bagInfo, w, result) ||
        !writeTagFile(bagFd, QStringLiteral("manifest-sha256.txt"), manifest, w, result))
        return false;
    Writer sure = w;
    sure.cancel = nullptr;
    const QList<QPair<QString, QByteArray>> tags = {
        {QStringLiteral("bag-info.txt"), bagInfo},
        {QStringLiteral("manifest-sha256.txt"), manifest},
        {sheetName(), sheet},
    };
    QByteArray tagManifest;
    for (const auto &t : tags)
        tagManifest += manifestLine(Sha256::hexOf(t.second), t.first);
    tagManifest += manifestLine(Sha256::hexOf(kBagitTxt), QStringLiteral("bagit.txt"));
    // Read back as written: the sheet under its draft's name.
    const QHash<QString, QString> tagSums = {
        {QStringLiteral("bag-info.txt"), Sha256::hexOf(bagInfo)},
        {QStringLiteral("manifest-sha256.txt"), Sha256::hexOf(manifest)},
        {sheetDraftName(), Sha256::hexOf(sheet)},
        {QStringLiteral("tagmanifest-sha256.txt"), Sha256::hexOf(tagManifest)},
    };
    const bool finished =
        sure.enter(QStringLiteral("Запись листа сдачи")) &&
        writeTagFile(bagFd, sheetDraftName(), sheet, sure, result) &&
        sure.enter(QStringLiteral("Запись описи служебных файлов")) &&
        writeTagFile(bagFd, QStringLiteral("tagmanifest-sha256.txt"), tagManifest, sure, result) &&
        sure.enter(QStringLiteral("Проверка описи и листа сдачи")) &&
        readBack(bagFd, bagDir, tagSums, sure, result) && declareFinished(bagFd, sure, result);
    if (!finished) // where the stick still answers, no draft is left behind
        ::unlinkat(bagFd, QFile::encodeName(sheetDraftName()).constData(), 0);
    return finished;
}

// The copy is refused before anything is written: the target is gone, or
// the shift is still being recorded.
bool copyAllowed(const BagPlan &plan, const QString &target, BagResult &result)
{
    if (!QFileInfo(target).isDir()) {
        result.message = QStringLiteral("Носитель не найден. Вставьте его и выберите снова.");
        result.detail = QStringLiteral("Выбранное место: ") + target;
        return false;
    }
    if (plan.check.stillRecording) {
        result.message = QStringLiteral(
            "Смена ещё записывается: станция открыта, и запись идёт. Дождитесь конца смены, "
            "закройте станцию и запишите копию после этого.");
        result.detail = plan.check.stem;
        return false;
    }
    return true;
}

// The payload as the stick holds it: every name as written, and every file
// read back and compared with the hash taken while copying it. Gives the
// payload's manifest.
bool checkPayloadWritten(int bagFd, const QString &bagDir, const QVector<BagFile> &files, Writer &w,
                         BagResult &result, QByteArray *manifest)
{
    const QString odd = listingMismatch(bagFd, files);
    if (!odd.isEmpty()) {
        result.message =
            QStringLiteral("Носитель хранит имена файлов не так, как они записаны: копия неполна. "
                           "Возьмите другой носитель и запишите копию заново.");
        result.detail = QStringLiteral("Файл: ") + odd;
        return false;
    }
    QHash<QString, QString> sums;
    for (const BagFile &f : files) {
        sums.insert(f.bagPath, f.copiedSha256);
        *manifest += manifestLine(f.copiedSha256, f.bagPath);
    }
    w.stage = QStringLiteral("Проверка записанного");
    return readBack(bagFd, bagDir, sums, w, result);
}

// Counts the files changed after recording, and has their rows say so:
// a check that only listed the files cannot have seen a change that kept
// the size.
void noteChangedFiles(BagPlan &written, BagResult &result)
{
    const QString changed = QStringLiteral("изменён после записи");
    for (BagFile &f : written.files) {
        if (!f.changedAfterRecording())
            continue;
        result.changedAfterRecording << f.source;
        for (CheckRow &row : written.check.rows)
            if (row.file == f.source && row.kind != CheckRow::Journal &&
                !row.problems.contains(changed)) {
                row.problems << changed;
                f.verdict = verdict(row);
            }
    }
}

// Writes the copy into the folder `bagDir`, claimed and empty.
void writeClaimed(const BagPlan &plan, const QString &bagDir, const QString &target, Writer &w,
                  BagResult &result)
{
    result.bagPath = bagDir;
    if (!enoughRoom(plan, target, result)) {
        ::rmdir(QFile::encodeName(bagDir).constData()); // claimed empty: nothing is left behind
        return;
    }
    const Fd bag(::open(QFile::encodeName(bagDir).constData(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const Fd sources(::open(QFile::encodeName(plan.check.recordingsFolder).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!bag.ok() || !sources.ok()) {
        w.fail(errno, bag.ok() ? plan.check.recordingsFolder : bagDir, result);
        return;
    }
    if (!writeTagFile(bag.get(), unfinishedNoteName(),
                      QStringLiteral("Копия смены не завершена: её запись прервалась или идёт "
                                     "сейчас.\nЭта копия недействительна. Запишите её заново.\n")
                          .toUtf8(),
                      w, result))
        return;

    BagPlan written = plan;
    w.stage = QStringLiteral("Запись на носитель");
    if (!writePayload(sources.get(), bag.get(), written.files, w, result))
        return;
    noteChangedFiles(written, result);
    QByteArray manifest;
    if (!checkPayloadWritten(bag.get(), bagDir, written.files, w, result, &manifest))
        return;

    const MediumAccess payloadRead = result.readBack;
    if (!writeTags(bag.get(), bagDir, written, manifest, payloadRead, w, result))
        return;
    result.readBack = payloadRead;
    result.done = true;
    result.verified = payloadRead.fromMedium();
    rememberReadThroughMemory(payloadRead);
    result.message = result.verified ? QStringLiteral("Копия смены записана и проверена.")
                                     : notVerifiedFromStick();
    result.detail = QStringLiteral("Папка копии: %1\nВ копии %2.")
                        .arg(bagDir, copyFigures(written.files.size(), copiedBytes(written.files)));
    if (!result.changedAfterRecording.isEmpty())
        result.detail += QStringLiteral("\nФайлов, изменённых после записи: %1. Они скопированы "
                                        "как есть и названы в листе сдачи с обоими SHA-256.")
                             .arg(result.changedAfterRecording.size());
}

// What became of the older copy, for the operator.
QString retiredText(const QString &oldDir, const QString &left)
{
    if (left.isEmpty())
        return QStringLiteral("Прежняя копия этой смены удалена с носителя: смена изменилась "
                              "после неё. Папка была: ") +
               oldDir;
    if (left != oldDir)
        return QStringLiteral("Прежнюю копию этой смены удалить не удалось, её папка "
                              "переименована; сдавать её нельзя: ") +
               left;
    return QStringLiteral("Прежнюю копию этой смены не удалось ни удалить, ни переименовать. "
                          "Сдавать её нельзя: удалите её папку сами: ") +
           oldDir;
}

// A new copy beside the finished copy `oldDir`, which `held` holds; the
// older one goes once the new one is read back.
void renewCopy(BagFolder &held, const QString &oldDir, const QStringList &changes,
               const BagPlan &plan, const QString &target, Writer &w, BagResult &result)
{
    BagPlan renewed = plan;
    renewed.replaces = describeReplaced(oldDir, changes);
    const QString newDir = nextCopyFolder(target, plan.bagName, oldDir);
    BagFolder fresh;
    const BagFolder::State state = fresh.claim(newDir);
    if (state != BagFolder::State::Ready) {
        result.bagPath = newDir;
        refuse(state == BagFolder::State::Finished ? BagFolder::State::Foreign : state, fresh,
               newDir, result);
        return;
    }
    writeClaimed(renewed, newDir, target, w, result);
    if (!result.done)
        return;
    result.replacedCopy = oldDir;
    result.replacedCopyLeft = retireCopy(held, oldDir);
    result.detail += QLatin1Char('\n') + retiredText(oldDir, result.replacedCopyLeft);
}

} // namespace

BagResult writeBag(const BagPlan &plan, const QString &target, const BagProgress &progress,
                   const std::atomic_bool *cancel, FinishedCopy finished)
{
    BagResult result;
    // The newest finished copy of the shift, else the copy's own name.
    const QString newest = newestFinishedCopy(target, plan.bagName);
    const QString bagDir = newest.isEmpty() ? QDir(target).absoluteFilePath(plan.bagName) : newest;
    result.bagPath = bagDir;
    if (!copyAllowed(plan, target, result))
        return result;
    Writer w;
    w.cancel = cancel;
    w.progress = progress;
    w.total = plan.totalBytes * 2;
    BagFolder folder;
    QStringList changes;
    switch (claimFolder(folder, bagDir, finished, plan, result, &changes)) {
    case Claim::Write:
        writeClaimed(plan, bagDir, target, w, result);
        break;
    case Claim::Renew:
        renewCopy(folder, bagDir, changes, plan, target, w, result);
        break;
    case Claim::Refused:
        break;
    }
    return result;
}

} // namespace recording
