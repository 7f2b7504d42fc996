// A copy on a stick is never wrong. On a real exFAT image under exfat-fuse:
// a stick pulled (its FUSE connection aborted) at each step after the
// payload leaves no sheet under the sheet's name, --verify refuses what is
// left, and the next export replaces it; a shift with an answer changed
// after recording is copied as it is, the sheet naming both hashes, with
// the remarks status; once that answer is restored, an export to the same
// stick writes a new copy, keeps the old one while the new one is not yet
// read back, and removes it after.
#include "handover/exfat_stick.h"
#include "handover/program_run.h"
#include "handover/shift_builder.h"
#include "support/private_mounts.h"

#include "handover/bag_export.h"
#include "handover/shift_check.h"
#include "handover/storable_names.h"
#include "records/saved_recording.h"
#include "records/sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool g_canMount = false;

constexpr int kAnswerSeconds = 20; // silence over 16.5 s is lost sound
constexpr int kGapSeconds = 6;
constexpr int kLeadSeconds = 10; // of the shift before its first answer
constexpr int kAnswers = 3;
constexpr int kChanged = 2; // the answer whose file is replaced after recording
// Replaced by silence as well, so that it lost its sound; restored only by
// copyThatCannotGoIsSetAside.
constexpr int kSilenced = 3;

using Run = testsupport::ProgramRun;
using testsupport::ExfatDisk;

Run handover(const QStringList &args)
{
    return testsupport::runProgram(QStringLiteral(HANDOVER_PROGRAM), args);
}

QString textOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The files below `dir`, hidden ones too, whose text holds a sheet's title.
QStringList filesWithSheetTitle(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (textOf(path).contains(QStringLiteral("ЛИСТ СДАЧИ ЗАПИСЕЙ СМЕНЫ")))
            found << QDir(dir).relativeFilePath(path);
    }
    return found;
}

// sha256sum -c of a manifest in the bag: the receiving side's own check.
Run sumsChecked(const QString &bag, const QString &manifest)
{
    return testsupport::runProgram(testsupport::systemTool(QStringLiteral("sha256sum")),
                                   {QStringLiteral("-c"), manifest}, bag);
}

QStringList copiesOn(const QString &mountPoint)
{
    return QDir(mountPoint).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// An ext4 image mounted in the test's namespace, where a file can be made
// immutable (chattr +i) so that even root cannot remove it; unmounted, and
// every file made removable again, however the test ends.
class Ext4Disk
{
public:
    explicit Ext4Disk(const QString &folder) : m_mount(folder + QStringLiteral("/ext4"))
    {
        const QString image = folder + QStringLiteral("/ext4.img");
        QFile file(image);
        const bool made = file.open(QIODevice::WriteOnly) && file.resize(64 << 20);
        file.close();
        const auto tool = testsupport::systemTool;
        if (!made || !QDir().mkpath(m_mount) ||
            testsupport::runProgram(tool(QStringLiteral("mkfs.ext4")),
                                    {QStringLiteral("-q"), image})
                    .status != 0)
            return;
        const Run loop = testsupport::runProgram(
            tool(QStringLiteral("losetup")), {QStringLiteral("-f"), QStringLiteral("--show"), image});
        m_device = loop.out.trimmed();
        m_mounted = loop.status == 0 &&
                    ::mount(QFile::encodeName(m_device).constData(),
                            QFile::encodeName(m_mount).constData(), "ext4", 0, nullptr) == 0;
    }
    ~Ext4Disk()
    {
        for (const QString &path : m_pinned)
            testsupport::runProgram(testsupport::systemTool(QStringLiteral("chattr")),
                                    {QStringLiteral("-i"), path});
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
        if (!m_device.isEmpty())
            testsupport::runProgram(testsupport::systemTool(QStringLiteral("losetup")),
                                    {QStringLiteral("-d"), m_device});
    }
    bool ok() const { return m_mounted; }
    QString mountPoint() const { return m_mount; }
    // Makes `path` immutable: no one removes it until the disk goes.
    bool pin(const QString &path)
    {
        m_pinned << path;
        return testsupport::runProgram(testsupport::systemTool(QStringLiteral("chattr")),
                                       {QStringLiteral("+i"), path})
                   .status == 0;
    }

private:
    QString m_mount, m_device;
    QStringList m_pinned;
    bool m_mounted = false;
};

} // namespace

class TestStickCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pulledStickLeavesNoSheet_data();
    void pulledStickLeavesNoSheet();
    void draftAloneMarksUnfinished();
    void changedAnswerCopiedThenBroughtUpToDate();
    void copyThatCannotGoIsSetAside();

private:
    QTemporaryDir m_home;
    QString m_noStick; // why no exFAT stick can be had here; empty when one can
    QString m_report, m_bagName;
    QString m_changed;        // the changed answer's file, relative to ТАЛВО
    QString m_silenced;       // the silenced answer's, likewise
    QString m_recordedSha256; // its hash as the station recorded it
};

// The functions that write to an exFAT stick skip, each for itself, where
// none can be had; the others run.
#define SKIP_WITHOUT_STICK()                                                                      \
    do {                                                                                          \
        if (!m_noStick.isEmpty())                                                                 \
            QSKIP(qPrintable(m_noStick));                                                         \
    } while (false)

void TestStickCopy::initTestCase()
{
    m_noStick = testsupport::exfatUnavailable(g_canMount);
    const int shiftSeconds = 2 * kLeadSeconds + kAnswers * (kAnswerSeconds + kGapSeconds);
    const QByteArray pattern = testsupport::tonePattern(shiftSeconds, 34);
    testsupport::ShiftBuilder shift(m_home.path(), QStringLiteral("7"), QStringLiteral("2"),
                                    QStringLiteral("31"));
    shift.pause(kLeadSeconds);
    for (int n = 1; n <= kAnswers; ++n) {
        const double at = shift.shiftStart().secsTo(shift.nextStart());
        const QString file = shift.addAnswerWrittenBy(
            QStringLiteral("9 В"), QStringLiteral("Ответ %1").arg(n), kAnswerSeconds,
            [&](const QString &path) {
                return testsupport::writeMp3FromPcm(
                    path, testsupport::pcmSlice(pattern, at, at + kAnswerSeconds));
            },
            kGapSeconds);
        if (n == kChanged)
            m_changed = file;
        if (n == kSilenced)
            m_silenced = file;
    }
    QVERIFY(shift.finishWith(shiftSeconds, [&](const QString &path) {
        return testsupport::writeMp3FromPcm(path, pattern);
    }));
    QVERIFY(shift.ok());
    m_report = shift.reportPath();
    m_bagName = recording::storableName(shift.stem());

    // The answer's file replaced after the station saved it: silence of the
    // same length, so that only its hash tells.
    const QString changed = shift.recordingsFolder() + m_changed;
    m_recordedSha256 = recording::hashFile(changed).sha256;
    const qint64 size = QFileInfo(changed).size();
    QVERIFY(QFile::remove(changed));
    QVERIFY(testsupport::writeMp3(changed, kAnswerSeconds, true));
    QCOMPARE(QFileInfo(changed).size(), size);
    QVERIFY(recording::hashFile(changed).sha256 != m_recordedSha256);
    QVERIFY(testsupport::writeMp3(shift.recordingsFolder() + m_silenced, kAnswerSeconds, true));
}

void TestStickCopy::pulledStickLeavesNoSheet_data()
{
    // The stage the export has just entered when the stick is pulled: what
    // came before it is on the stick.
    QTest::addColumn<QString>("stage");
    QTest::newRow("manifest written") << QStringLiteral("Запись листа сдачи");
    QTest::newRow("sheet written") << QStringLiteral("Запись описи служебных файлов");
    QTest::newRow("tag manifest written") << QStringLiteral("Проверка описи и листа сдачи");
    QTest::newRow("all read back") << QStringLiteral("Завершение копии");
}

void TestStickCopy::pulledStickLeavesNoSheet()
{
    SKIP_WITHOUT_STICK();
    QFETCH(QString, stage);
    QTemporaryDir work;
    ExfatDisk stick(work.path(), 16);
    QVERIFY2(stick.ok(), qPrintable(stick.failure()));
    const testsupport::StickPuller puller(stick.mountPoint());
    if (puller.noControl())
        QSKIP(qPrintable(puller.unavailable()));
    QVERIFY2(puller.unavailable().isEmpty(), qPrintable(puller.unavailable()));

    const recording::BagPlan plan = recording::planBag(
        recording::checkShift(m_report, {}, nullptr, recording::CheckDepth::Listing));
    bool pulled = false;
    const recording::BagResult r =
        recording::writeBag(plan, stick.mountPoint(), [&](qint64, qint64, const QString &now) {
            if (!pulled && now == stage)
                pulled = puller.pull();
        });
    QVERIFY(pulled);
    QVERIFY(!r.done);
    QVERIFY2(r.message.startsWith(QStringLiteral("Носитель отключился или не отвечает")),
             qPrintable(r.message + QLatin1Char(' ') + r.detail));

    // Put in again: what the stick holds is what reached it.
    stick.detach();
    QVERIFY2(stick.attach(), qPrintable(stick.failure()));
    const QString bag = stick.mountPoint() + QLatin1Char('/') + m_bagName;
    QVERIFY(QFileInfo::exists(bag + QStringLiteral("/manifest-sha256.txt")));
    QVERIFY(!QFileInfo::exists(bag + QLatin1Char('/') + recording::sheetName()));
    QVERIFY(!QFileInfo::exists(bag + QStringLiteral("/bagit.txt")));
    // The sheet's text is only in its draft: hidden, and named as no sheet.
    const QStringList withTitle = filesWithSheetTitle(bag);
    QVERIFY2(withTitle.isEmpty() || withTitle == QStringList{recording::sheetDraftName()},
             qPrintable(withTitle.join(QLatin1Char(' '))));
    QVERIFY(recording::sheetDraftName().startsWith(QLatin1Char('.')));
    const Run verified = handover({QStringLiteral("--verify"), bag});
    QCOMPARE(verified.status, 1);
    QVERIFY2(verified.err.contains(QStringLiteral("копия не завершена")), qPrintable(verified.err));

    // The next export takes what is left for an unfinished copy of its own.
    const Run again = handover({QStringLiteral("--export"), m_report, stick.mountPoint()});
    QVERIFY2(again.status == 4, qPrintable(again.out + again.err));
    QCOMPARE(copiesOn(stick.mountPoint()), QStringList{m_bagName});
    QVERIFY(filesWithSheetTitle(bag) == QStringList{recording::sheetName()});
    QCOMPARE(handover({QStringLiteral("--verify"), bag}).status, 0);
}

void TestStickCopy::draftAloneMarksUnfinished()
{
    // The one step no pull above falls after: the note is gone and the
    // draft not yet renamed. bagit.txt is there, and still no copy is.
    QTemporaryDir target;
    const Run first = handover({QStringLiteral("--export"), m_report, target.path()});
    const QString bag = target.path() + QLatin1Char('/') + m_bagName;
    QVERIFY2(QFileInfo::exists(bag + QStringLiteral("/bagit.txt")), qPrintable(first.err));
    QVERIFY(QFile::rename(bag + QLatin1Char('/') + recording::sheetName(),
                          bag + QLatin1Char('/') + recording::sheetDraftName()));
    const Run verified = handover({QStringLiteral("--verify"), bag});
    QCOMPARE(verified.status, 1);
    QVERIFY2(verified.err.contains(QStringLiteral("копия не завершена")), qPrintable(verified.err));
    const Run again = handover({QStringLiteral("--export"), m_report, target.path()});
    QCOMPARE(again.status, first.status);
    QCOMPARE(copiesOn(target.path()), QStringList{m_bagName});
    QVERIFY(filesWithSheetTitle(bag) == QStringList{recording::sheetName()});
}

void TestStickCopy::changedAnswerCopiedThenBroughtUpToDate()
{
    SKIP_WITHOUT_STICK();
    QTemporaryDir work;
    ExfatDisk stick(work.path(), 32);
    QVERIFY2(stick.ok(), qPrintable(stick.failure()));
    const QString changedInBag = QStringLiteral("data/") + recording::storablePath(m_changed);
    const QString found =
        recording::hashFile(QFileInfo(m_report).absolutePath() + QLatin1Char('/') + m_changed)
            .sha256;

    // The changed answer does not stop the copy: copied as it is, named on
    // the sheet with the hash recorded and the hash found, remarks status.
    const Run first = handover({QStringLiteral("--export"), m_report, stick.mountPoint()});
    QVERIFY2(first.status == 4, qPrintable(first.out + first.err));
    QVERIFY2(first.err.contains(QStringLiteral("Замечание: ") + m_changed +
                                QStringLiteral(": изменён после записи")),
             qPrintable(first.err));
    const QString oldBag = stick.mountPoint() + QLatin1Char('/') + m_bagName;
    const Run oldSums = sumsChecked(oldBag, QStringLiteral("manifest-sha256.txt"));
    QVERIFY2(oldSums.status == 0, qPrintable(oldSums.out + oldSums.err));
    QCOMPARE(handover({QStringLiteral("--verify"), oldBag}).status, 0);
    const QString oldSheet = textOf(oldBag + QLatin1Char('/') + recording::sheetName());
    const int changedAt = oldSheet.indexOf(QStringLiteral("ФАЙЛЫ, ИЗМЕНЁННЫЕ ПОСЛЕ ЗАПИСИ"));
    QVERIFY2(changedAt > 0, qPrintable(oldSheet));
    const QString changedPart = oldSheet.mid(changedAt);
    for (const QString &said :
         {changedInBag, QStringLiteral("SHA-256 при записи (журнал): ") + m_recordedSha256,
          QStringLiteral("SHA-256 в копии (найден):    ") + found,
          QStringLiteral("из записи смены не восстановлен")})
        QVERIFY2(changedPart.contains(said), qPrintable(said + QLatin1Char('\n') + oldSheet));
    const QString oldFingerprint =
        recording::sha256OfFile(oldBag + QStringLiteral("/manifest-sha256.txt"));

    // The silent answer is cut from the shift's recording.
    const Run restored =
        handover({QStringLiteral("--restore"), m_report, QString::number(kChanged)});
    QVERIFY2(restored.status == 0, qPrintable(restored.out + restored.err));

    // The stick pulled while the new copy is read back: the old copy is
    // whole and still verifies, the new one is unfinished.
    {
        const testsupport::StickPuller puller(stick.mountPoint());
        if (puller.unavailable().isEmpty()) {
            const recording::BagPlan plan = recording::planBag(
                recording::checkShift(m_report, {}, nullptr, recording::CheckDepth::Listing));
            bool pulled = false;
            const recording::BagResult r = recording::writeBag(
                plan, stick.mountPoint(),
                [&](qint64, qint64, const QString &stage) {
                    if (!pulled && stage == QStringLiteral("Проверка записанного"))
                        pulled = puller.pull();
                },
                nullptr, recording::FinishedCopy::BringUpToDate);
            QVERIFY(pulled);
            QVERIFY(!r.done);
            stick.detach();
            QVERIFY2(stick.attach(), qPrintable(stick.failure()));
            QCOMPARE(copiesOn(stick.mountPoint()),
                     (QStringList{m_bagName, m_bagName + QStringLiteral("-КОПИЯ-2")}));
            QCOMPARE(handover({QStringLiteral("--verify"), oldBag}).status, 0);
        }
    }

    // Exported again: a new copy with the restored file, the old one gone.
    const Run second = handover({QStringLiteral("--export"), m_report, stick.mountPoint()});
    QVERIFY2(second.status == 4, qPrintable(second.out + second.err));
    QVERIFY2(second.out.contains(QStringLiteral("Прежняя копия этой смены удалена с носителя")),
             qPrintable(second.out));
    const QString newName = m_bagName + QStringLiteral("-КОПИЯ-2");
    QCOMPARE(copiesOn(stick.mountPoint()), QStringList{newName});
    const QString newBag = stick.mountPoint() + QLatin1Char('/') + newName;
    for (const char *manifest : {"manifest-sha256.txt", "tagmanifest-sha256.txt"}) {
        const Run sums = sumsChecked(newBag, QString::fromLatin1(manifest));
        QVERIFY2(sums.status == 0, qPrintable(sums.out + sums.err));
    }
    const Run verified = handover({QStringLiteral("--verify"), newBag});
    QVERIFY2(verified.status == 0, qPrintable(verified.out + verified.err));
    const QString manifest = textOf(newBag + QStringLiteral("/manifest-sha256.txt"));
    const QString restoredInBag =
        changedInBag.left(changedInBag.size() - 4) + QStringLiteral("-ИЗ-ЗАПИСИ-СМЕНЫ.mp3");
    QVERIFY2(manifest.contains(QStringLiteral("  ") + restoredInBag + QLatin1Char('\n')),
             qPrintable(manifest));
    QVERIFY(manifest.contains(found + QStringLiteral("  ") + changedInBag + QLatin1Char('\n')));

    const QString sheet = textOf(newBag + QLatin1Char('/') + recording::sheetName());
    const int replacesAt = sheet.indexOf(QStringLiteral("ЭТА КОПИЯ ЗАМЕНЯЕТ"));
    QVERIFY2(replacesAt > 0, qPrintable(sheet));
    for (const QString &said : {QStringLiteral("папка ") + m_bagName + QStringLiteral(", записана"),
                                oldFingerprint,
                                QStringLiteral("добавлен ") + restoredInBag})
        QVERIFY2(sheet.indexOf(said, replacesAt) > 0, qPrintable(said + QLatin1Char('\n') + sheet));
    const QString newChanged = sheet.mid(sheet.indexOf(QStringLiteral("ФАЙЛЫ, ИЗМЕНЁННЫЕ")));
    for (const QString &said :
         {QStringLiteral("SHA-256 при записи (журнал): ") + m_recordedSha256,
          QStringLiteral("SHA-256 в копии (найден):    ") + found,
          QStringLiteral("восстановлен из записи смены: ") + restoredInBag})
        QVERIFY2(newChanged.contains(said), qPrintable(said + QLatin1Char('\n') + sheet));

    // Nothing changed since: the copy stays as it is.
    const Run third = handover({QStringLiteral("--export"), m_report, stick.mountPoint()});
    QCOMPARE(third.status, 1);
    QVERIFY2(third.err.contains(QStringLiteral("смена после неё не менялась")), qPrintable(third.err));
    QCOMPARE(copiesOn(stick.mountPoint()), QStringList{newName});
}

void TestStickCopy::copyThatCannotGoIsSetAside()
{
    // An ext4 image, not a stick: it needs the mounts, not FUSE.
    if (!g_canMount || !QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        QSKIP("Needs root, a mount namespace of its own and loop devices to mount an ext4 image.");
    if (testsupport::systemTool(QStringLiteral("losetup")).isEmpty())
        QSKIP("Needs losetup (util-linux).");
    for (const char *name : {"mkfs.ext4", "chattr"})
        if (testsupport::systemTool(QString::fromLatin1(name)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("Needs %1 (e2fsprogs).").arg(QString::fromLatin1(name))));
    QTemporaryDir work;
    Ext4Disk disk(work.path());
    QVERIFY(disk.ok());
    const Run first = handover({QStringLiteral("--export"), m_report, disk.mountPoint()});
    QVERIFY2(first.status == 4, qPrintable(first.out + first.err));
    const QString oldBag = disk.mountPoint() + QLatin1Char('/') + m_bagName;
    QVERIFY(disk.pin(oldBag + QStringLiteral("/data/") + recording::storablePath(m_silenced)));
    const Run restored =
        handover({QStringLiteral("--restore"), m_report, QString::number(kSilenced)});
    QVERIFY2(restored.status == 0, qPrintable(restored.out + restored.err));

    // The new copy is made; the old one cannot go, and is set aside under a
    // name that says so, with neither its sheet nor bagit.txt.
    const Run second = handover({QStringLiteral("--export"), m_report, disk.mountPoint()});
    QVERIFY2(second.status == 4, qPrintable(second.out + second.err));
    QVERIFY2(second.out.contains(QStringLiteral("Прежнюю копию этой смены удалить не удалось")),
             qPrintable(second.out));
    const QString aside = m_bagName + QStringLiteral("-ЗАМЕНЕНА");
    const QString renewed = m_bagName + QStringLiteral("-КОПИЯ-2");
    QVERIFY2(second.out.contains(disk.mountPoint() + QLatin1Char('/') + aside),
             qPrintable(second.out));
    QCOMPARE(copiesOn(disk.mountPoint()), (QStringList{aside, renewed, QStringLiteral("lost+found")}));
    const QString asideDir = disk.mountPoint() + QLatin1Char('/') + aside;
    QVERIFY(filesWithSheetTitle(asideDir).isEmpty());
    QVERIFY(!QFileInfo::exists(asideDir + QStringLiteral("/bagit.txt")));
    QCOMPARE(handover({QStringLiteral("--verify"), asideDir}).status, 1);
    const Run verified =
        handover({QStringLiteral("--verify"), disk.mountPoint() + QLatin1Char('/') + renewed});
    QVERIFY2(verified.status == 0, qPrintable(verified.out + verified.err));
}

int main(int argc, char **argv)
{
    // Mounts made before Qt starts any thread stay in this test's namespace.
    g_canMount = testsupport::enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestStickCopy test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stick_copy.moc"
