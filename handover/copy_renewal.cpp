#include "handover/copy_renewal.h"

#include "handover/bag_verify.h"
#include "handover/bag_writing.h"
#include "handover/shift_check.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>
#include <unistd.h>

namespace recording {

namespace {

const QString kCopyMark = QStringLiteral("-КОПИЯ-");
const QString kReplacedMark = QStringLiteral("-ЗАМЕНЕНА");

// The number of the copy `name` of `bagName`: 1 for the bag name itself,
// N for "-КОПИЯ-N", 0 for any other name.
int copyNumber(const QString &name, const QString &bagName)
{
    if (name == bagName)
        return 1;
    if (!name.startsWith(bagName + kCopyMark))
        return 0;
    bool ok = false;
    const int n = name.mid(bagName.size() + kCopyMark.size()).toInt(&ok);
    return ok && n >= 2 ? n : 0;
}

bool finishedCopy(const QString &dir)
{
    const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden |
                                                  QDir::System | QDir::NoDotAndDotDot);
    return names.contains(QStringLiteral("bagit.txt")) && !unfinishedCopy(names);
}

// "path -> sha256" of a manifest; false when it cannot be read.
bool readManifest(const QString &path, QHash<QString, QString> *sums)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression line(QStringLiteral("^([0-9a-fA-F]{64})\\s+(.+)$"));
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const auto m = line.match(QString::fromUtf8(raw).trimmed());
        if (m.hasMatch())
            sums->insert(m.captured(2), m.captured(1).toLower());
    }
    return true;
}

// The shift's file holds the bytes the copy's manifest has for it. Read
// from the computer's disk, never from the stick: whether the stick still
// holds them is the verification's question, not this one.
bool sameAsCopied(const BagFile &f, const QString &copiedSha, const QString &recordingsFolder)
{
    return sha256OfFile(recordingsFolder + f.source) == copiedSha;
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

// A finished copy of the shift where the new one would go, by what the
// export was asked to do with one.
Claim finishedThere(BagFolder &folder, const QString &bagDir, FinishedCopy finished,
                    const BagPlan &plan, BagResult &result, QStringList *changes)
{
    if (finished == FinishedCopy::ReplaceIfBroken)
        return replaceBroken(folder, bagDir, result) ? Claim::Write : Claim::Refused;
    *changes = changesSinceCopy(bagDir, plan);
    if (finished == FinishedCopy::BringUpToDate && !changes->isEmpty())
        return Claim::Renew;
    result.finishedCopyThere = true;
    result.outdatedCopyThere = !changes->isEmpty();
    if (result.outdatedCopyThere)
        result.message = QStringLiteral(
            "На носителе есть копия этой смены, но смена изменилась после неё: сдавать ту копию "
            "нельзя. Запишите новую; прежняя будет удалена, когда новая проверена.");
    else if (finished == FinishedCopy::BringUpToDate)
        result.message = QStringLiteral("На носителе уже есть готовая копия этой смены, и смена "
                                        "после неё не менялась. Проверьте её или выберите "
                                        "другой носитель.");
    else
        result.message = QStringLiteral("На носителе уже есть готовая копия этой смены. "
                                        "Проверьте её или выберите другой носитель.");
    result.detail = (QStringList{QStringLiteral("Папка копии: ") + bagDir} + *changes)
                        .join(QLatin1Char('\n'));
    return Claim::Refused;
}

} // namespace

// The reason a folder could not be claimed, in the result.
Claim refuse(BagFolder::State state, const BagFolder &folder, const QString &bagDir,
             BagResult &result)
{
    switch (state) {
    case BagFolder::State::Busy:
        result.message = QStringLiteral("Копия уже пишется на этот носитель другим окном или "
                                        "командой. Дождитесь её конца и проверьте её.");
        break;
    case BagFolder::State::Foreign:
        result.message = QStringLiteral("На носителе уже есть папка с именем копии, "
                                        "но это не копия смены. Выберите другое место.");
        break;
    case BagFolder::State::NotAFolder:
        result.message = QStringLiteral("На носителе уже есть файл с именем копии. "
                                        "Выберите другое место.");
        break;
    default:
        result.message = writeFailureText(folder.error());
        break;
    }
    result.detail = QStringLiteral("Папка копии: ") + bagDir;
    return Claim::Refused;
}

// The folder is claimed for this export, or the reason it cannot be.
Claim claimFolder(BagFolder &folder, const QString &bagDir, FinishedCopy finished,
                  const BagPlan &plan, BagResult &result, QStringList *changes)
{
    const BagFolder::State state = folder.claim(bagDir);
    if (state == BagFolder::State::Ready)
        return Claim::Write;
    if (state == BagFolder::State::Finished)
        return finishedThere(folder, bagDir, finished, plan, result, changes);
    return refuse(state, folder, bagDir, result);
}

QString newestFinishedCopy(const QString &target, const QString &bagName)
{
    const QDir dir(target);
    QString newest;
    int newestNumber = 0;
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int n = copyNumber(name, bagName);
        if (n > newestNumber && finishedCopy(dir.filePath(name))) {
            newest = dir.absoluteFilePath(name);
            newestNumber = n;
        }
    }
    return newest;
}

QString nextCopyFolder(const QString &target, const QString &bagName, const QString &current)
{
    const int n = copyNumber(QFileInfo(current).fileName(), bagName);
    return QDir(target).absoluteFilePath(bagName + kCopyMark + QString::number(n + 1));
}

QStringList changesSinceCopy(const QString &bagDir, const BagPlan &plan)
{
    QHash<QString, QString> copied;
    if (!readManifest(bagDir + QStringLiteral("/manifest-sha256.txt"), &copied))
        return {QStringLiteral("опись прежней копии (manifest-sha256.txt) не читается")};
    QStringList changes;
    QSet<QString> planned;
    for (const BagFile &f : plan.files) {
        planned.insert(f.bagPath);
        if (!copied.contains(f.bagPath))
            changes << QStringLiteral("добавлен ") + f.bagPath;
        else if (!sameAsCopied(f, copied.value(f.bagPath), plan.check.recordingsFolder))
            changes << QStringLiteral("изменён ") + f.bagPath;
    }
    QStringList gone;
    for (auto it = copied.cbegin(); it != copied.cend(); ++it)
        if (!planned.contains(it.key()))
            gone << QStringLiteral("больше не входит в копию ") + it.key();
    gone.sort();
    return changes + gone;
}

ReplacedCopy describeReplaced(const QString &bagDir, const QStringList &changes)
{
    ReplacedCopy old;
    old.folder = QFileInfo(bagDir).fileName();
    old.changes = changes;
    old.fingerprint = sha256OfFile(bagDir + QStringLiteral("/manifest-sha256.txt"));
    QFile info(bagDir + QStringLiteral("/bag-info.txt"));
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("Bagging-Date:"))
                old.date = QDate::fromString(QString::fromUtf8(line.mid(13).trimmed()),
                                             Qt::ISODate)
                               .toString(QStringLiteral("dd.MM.yyyy"));
    return old;
}

QString retireCopy(BagFolder &held, const QString &bagDir)
{
    QString aside = bagDir + kReplacedMark;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = bagDir + kReplacedMark + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(bagDir).constData(), QFile::encodeName(aside).constData()) != 0)
        return bagDir;
    // Its sheet and its declaration first: where the rest cannot be
    // removed, what is left reads neither as a sheet nor as a bag.
    for (const QString &name : {sheetName(), QStringLiteral("bagit.txt")})
        ::unlink(QFile::encodeName(aside + QLatin1Char('/') + name).constData());
    const bool emptied = held.empty();
    held.release();
    if (emptied && ::rmdir(QFile::encodeName(aside).constData()) == 0)
        return {};
    return aside;
}

} // namespace recording
