#include "handover/bag_export.h"

#include "handover/bag_folder.h"
#include "handover/bag_writing.h"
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

// A finished copy found where the new one goes: replaced only when asked
// to and when it does not verify. One that verifies, or cannot be read from
// the stick itself, stays.
bool replaceBroken(BagFolder &folder, const QString &bagDir, BagResult &result)
{
    const VerifyResult v = verifyBag(bagDir);
    if (!v.ok) {
        if (folder.empty())
            return true;
        result.message = writeFailureText(folder.error());
    } else if (v.medium.fromMedium()) {
        result.message = QStringLiteral("На носителе уже есть готовая копия этой смены, и она в "
                                        "порядке. Для второй копии выберите другой носитель.");
    } else {
        result.message = QStringLiteral("На носителе уже есть готовая копия этой смены; с флешки "
                                        "она ещё не проверена. Выньте флешку, вставьте её снова "
                                        "и нажмите «Проверить копию».");
    }
    result.detail = QStringLiteral("Папка копии: ") + bagDir;
    return false;
}

// The folder is claimed for this export, or the reason it cannot be.
bool claimFolder(BagFolder &folder, const QString &bagDir, FinishedCopy finished, BagResult &result)
{
    switch (folder.claim(bagDir)) {
    case BagFolder::State::Ready:
        return true;
    case BagFolder::State::Busy:
        result.message = QStringLiteral("Копия уже пишется на этот носитель другим окном или "
                                        "командой. Дождитесь её конца и проверьте её.");
        break;
    case BagFolder::State::Finished:
        if (finished == FinishedCopy::ReplaceIfBroken)
            return replaceBroken(folder, bagDir, result);
        result.finishedCopyThere = true;
        result.message = QStringLiteral("На носителе уже есть готовая копия этой смены. "
                                        "Проверьте её или выберите другой носитель.");
        break;
    case BagFolder::State::Foreign:
        result.message = QStringLiteral("На носителе уже есть папка с именем копии, "
                                        "но это не копия смены. Выберите другое место.");
        break;
    case BagFolder::State::NotAFolder:
        result.message = QStringLiteral("На носителе уже есть файл с именем копии. "
                                        "Выберите другое место.");
        break;
    case BagFolder::State::Failed:
        result.message = writeFailureText(folder.error());
        break;
    }
    result.detail = QStringLiteral("Папка копии: ") + bagDir;
    return false;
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

// Once a sheet is on the target, a copy that then fails must not carry
// it as it is: it is headed as invalid, or, where even that cannot be
// written, removed.
void spoilSheet(int bagFd, const QByteArray &sheet)
{
    Writer quiet;
    BagResult ignored;
    const QByteArray headed =
        (unfinishedSheetHeading() + QStringLiteral("\nЭта копия не дописана или не проверена: "
                                                   "сдавать её нельзя. Запишите её заново.\n\n"))
            .toUtf8() +
        sheet;
    if (!writeTagFile(bagFd, sheetName(), headed, quiet, ignored))
        ::unlinkat(bagFd, QFile::encodeName(sheetName()).constData(), 0);
}

// The tag files, the sheet saying how the payload was read back, then
// bagit.txt last of all, once everything is read back: a bag without it is
// no bag. From the sheet on, a cancel is no longer taken: what is left is
// a few small files, and a cancel there would leave a sheet in a copy that
// is not one.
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
    QHash<QString, QString> tagSums;
    for (const auto &t : tags) {
        tagSums.insert(t.first, Sha256::hexOf(t.second));
        tagManifest += manifestLine(Sha256::hexOf(t.second), t.first);
    }
    tagManifest += manifestLine(Sha256::hexOf(kBagitTxt), QStringLiteral("bagit.txt"));
    tagSums.insert(QStringLiteral("tagmanifest-sha256.txt"), Sha256::hexOf(tagManifest));
    bool finished =
        writeTagFile(bagFd, sheetName(), sheet, sure, result) &&
        writeTagFile(bagFd, QStringLiteral("tagmanifest-sha256.txt"), tagManifest, sure, result) &&
        readBack(bagFd, bagDir, tagSums, sure, result) &&
        writeTagFile(bagFd, QStringLiteral("bagit.txt"), kBagitTxt, sure, result);
    if (finished && ::unlinkat(bagFd, QFile::encodeName(unfinishedNoteName()).constData(), 0) != 0)
        finished = sure.fail(errno, unfinishedNoteName(), result);
    if (!finished)
        spoilSheet(bagFd, sheet);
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

} // namespace

BagResult writeBag(const BagPlan &plan, const QString &target, const BagProgress &progress,
                   const std::atomic_bool *cancel, FinishedCopy finished)
{
    BagResult result;
    const QString bagDir = QDir(target).absoluteFilePath(plan.bagName);
    result.bagPath = bagDir;
    if (!copyAllowed(plan, target, result))
        return result;
    BagFolder folder;
    if (!claimFolder(folder, bagDir, finished, result))
        return result;
    if (!enoughRoom(plan, target, result)) {
        ::rmdir(QFile::encodeName(bagDir).constData()); // claimed empty: nothing is left behind
        return result;
    }

    Writer w;
    w.cancel = cancel;
    w.progress = progress;
    w.total = plan.totalBytes * 2;
    const Fd bag(::open(QFile::encodeName(bagDir).constData(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const Fd sources(::open(QFile::encodeName(plan.check.recordingsFolder).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!bag.ok() || !sources.ok()) {
        w.fail(errno, bag.ok() ? plan.check.recordingsFolder : bagDir, result);
        return result;
    }
    if (!writeTagFile(bag.get(), unfinishedNoteName(),
                      QStringLiteral("Копия смены не завершена: её запись прервалась или идёт "
                                     "сейчас.\nЭта копия недействительна. Запишите её заново.\n")
                          .toUtf8(),
                      w, result))
        return result;

    BagPlan written = plan;
    w.stage = QStringLiteral("Запись на носитель");
    if (!writePayload(sources.get(), bag.get(), written.files, w, result))
        return result;
    QByteArray manifest;
    if (!checkPayloadWritten(bag.get(), bagDir, written.files, w, result, &manifest))
        return result;

    const MediumAccess payloadRead = result.readBack;
    if (!writeTags(bag.get(), bagDir, written, manifest, payloadRead, w, result))
        return result;
    ::fsync(bag.get());
    result.readBack = payloadRead;
    result.done = true;
    result.verified = payloadRead.fromMedium();
    rememberReadThroughMemory(payloadRead);
    result.message = result.verified ? QStringLiteral("Копия смены записана и проверена.")
                                     : notVerifiedFromStick();
    result.detail = QStringLiteral("Папка копии: %1\nВ копии %2.")
                        .arg(bagDir, copyFigures(written.files.size(), copiedBytes(written.files)));
    return result;
}

} // namespace recording
