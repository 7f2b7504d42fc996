// A shift handed over onto a real exFAT file system, the one memory sticks
// carry: an image made by mkfs.exfat, attached to a loop device and mounted
// by exfat-fuse in this test's own mount namespace. exFAT refuses '?' and
// ':' in names as a stick does. The bag must verify with sha256sum and with
// the program's own --verify; a full stick is told and nothing is called
// done; a byte flipped on the device is caught while the device stays
// attached, so the read-back and --verify must read the stick itself and
// not the block device's buffers. Names a stick folds together are kept
// apart, and only one export writes a copy at a time.
#include "handover/exfat_stick.h"
#include "handover/program_run.h"
#include "handover/shift_builder.h"
#include "support/private_mounts.h"

#include "handover/bag_export.h"
#include "handover/shift_check.h"
#include "handover/storable_names.h"
#include "records/shift_journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

bool g_canMount = false;

QString tool(const QString &name)
{
    return testsupport::systemTool(name);
}

using Run = testsupport::ProgramRun;
using testsupport::ExfatDisk;
using testsupport::runProgram;

// Sectors the block device has read since it appeared.
qint64 sectorsRead(const QString &device)
{
    QFile stat(QStringLiteral("/sys/block/") + QFileInfo(device).fileName() +
               QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    return QString::fromLatin1(stat.readAll())
        .simplified()
        .split(QLatin1Char(' '))
        .value(2)
        .toLongLong();
}

qint64 payloadBytes(const QString &bag)
{
    qint64 bytes = 0;
    QDirIterator it(bag + QStringLiteral("/data"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// Flips one byte of `original`'s middle where the image holds it, with the
// stick still mounted: only a read from the device can see it.
void flipOnDevice(const QString &image, const QString &original)
{
    QFile source(original);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray data = source.readAll();
    const QByteArray pattern = data.mid(data.size() / 2, 64);
    QFile disk(image);
    QVERIFY(disk.open(QIODevice::ReadWrite));
    const QByteArray bytes = disk.readAll();
    const qint64 at = bytes.indexOf(pattern);
    QVERIFY(at > 0);
    QCOMPARE(bytes.indexOf(pattern, int(at) + 1), -1);
    QVERIFY(disk.seek(at + 10));
    QVERIFY(disk.putChar(char(bytes[int(at) + 10] ^ 0x10)));
    QVERIFY(disk.flush());
}

// The program as an operator without the right to drop a device's buffers.
Run runUnprivileged(const QStringList &args)
{
    return runProgram(tool(QStringLiteral("setpriv")),
               QStringList{QStringLiteral("--inh-caps=-sys_admin"),
                           QStringLiteral("--bounding-set=-sys_admin"), QStringLiteral("--"),
                           QStringLiteral(HANDOVER_PROGRAM)} +
                   args);
}

} // namespace

class TestHandoverExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bagVerifiesOnExfat();
    void tooSmallStickIsTold();
    void stickFullMidCopyIsToldAndRedone();
    void stickPulledMidCopyIsTold();
    void readBackReadsTheStick();
    void withoutRightToDropBuffersNotCalledVerified();
    void caseTwinsStayApart();
    void secondExportIsToldBusy();
    void nameTooLongIsToldByItsCause();

private:
    QTemporaryDir m_home;
    QString m_report;
    QString m_oddAnswer; // relative to ТАЛВО, with '?' and ':' in its names
    QString m_noStick;   // why no exFAT stick can be had here
};

// The functions that write to a stick skip, each for itself, where none can
// be had; the others run.
#define SKIP_WITHOUT_STICK()                                                                      \
    do {                                                                                          \
        if (!m_noStick.isEmpty())                                                                 \
            QSKIP(qPrintable(m_noStick));                                                         \
    } while (false)

void TestHandoverExport::initTestCase()
{
    m_noStick = testsupport::exfatUnavailable(g_canMount);
    testsupport::ShiftBuilder shift(m_home.path(), QStringLiteral("3"), QStringLiteral("1"),
                                    QStringLiteral("14"));
    shift.addAnswer(QStringLiteral("9 А"), QStringLiteral("Петров Пётр"), 20);
    m_oddAnswer = shift.addAnswer(QStringLiteral("10 \"Б\": профиль?"),
                                  QStringLiteral("Сидорова: Анна?"), 20);
    shift.addAnswer(QStringLiteral("9 А"), QStringLiteral("Иванов Иван"), 20, false, true);
    QVERIFY(shift.finish(90));
    m_report = shift.reportPath();
    QVERIFY(recording::refusedOnFat(m_oddAnswer));
}

void TestHandoverExport::bagVerifiesOnExfat()
{
    SKIP_WITHOUT_STICK();
    QTemporaryDir work;
    ExfatDisk stick(work.path(), 16);
    QVERIFY(stick.ok());

    // The file system refuses the names as they are.
    QFile refused(stick.mountPoint() + QStringLiteral("/a?b:c"));
    QVERIFY(!refused.open(QIODevice::WriteOnly));

    const Run exported = runProgram(QStringLiteral(HANDOVER_PROGRAM),
                             {QStringLiteral("--export"), m_report, stick.mountPoint()});
    QVERIFY2(exported.status == 0, qPrintable(exported.err));
    QVERIFY(exported.out.contains(QStringLiteral("Копия смены записана и проверена.")));
    const QString bag = stick.mountPoint() + QLatin1Char('/') +
                        recording::storableName(recording::stemOfReport(m_report));
    QVERIFY(QFileInfo::exists(bag + QStringLiteral("/bagit.txt")));
    QVERIFY(!QFileInfo::exists(bag + QLatin1Char('/') + recording::unfinishedNoteName()));

    // The odd answer is there under its stored name, which turns back into
    // the station's; the journal in the bag keeps the texts as typed.
    const QString stored = recording::storablePath(m_oddAnswer);
    QVERIFY(!recording::refusedOnFat(stored));
    QVERIFY(QFileInfo(bag + QStringLiteral("/data/") + stored).isFile());
    QCOMPARE(recording::originalName(stored), m_oddAnswer);
    const recording::JournalReading journal = recording::readJournal(
        bag + QStringLiteral("/data/") +
        recording::storableName(QFileInfo(recording::journalPathForReport(m_report)).fileName()));
    bool typed = false;
    for (const recording::JournalRecord &r : journal.records)
        typed |= r.className == QStringLiteral("10 \"Б\": профиль?") && r.file == m_oddAnswer;
    QVERIFY(typed);

    QFile info(bag + QStringLiteral("/bag-info.txt"));
    QVERIFY(info.open(QIODevice::ReadOnly));
    const QString bagInfo = QString::fromUtf8(info.readAll());
    info.close(); // an open file would keep the stick from being unmounted
    for (const char *field : {"Bagging-Date: ", "Payload-Oxum: ", "External-Identifier: ",
                              "Internal-Sender-Description: Смена 3, поток 1, кабинет 14"})
        QVERIFY2(bagInfo.contains(QString::fromUtf8(field)), field);

    const Run sums = runProgram(tool(QStringLiteral("sha256sum")),
                         {QStringLiteral("-c"), QStringLiteral("manifest-sha256.txt")}, bag);
    QVERIFY2(sums.status == 0, qPrintable(sums.out + sums.err));
    QCOMPARE(sums.out.count(QStringLiteral(": OK")), 6); // report, journal, shift, three answers
    const Run tags = runProgram(tool(QStringLiteral("sha256sum")),
                         {QStringLiteral("-c"), QStringLiteral("tagmanifest-sha256.txt")}, bag);
    QVERIFY2(tags.status == 0, qPrintable(tags.out + tags.err));
    // Named from the stick's own folder, as the receiving side would: the
    // six files of the shift, counted as the copy and the sheet count them.
    const Run verified =
        runProgram(QStringLiteral(HANDOVER_PROGRAM),
            {QStringLiteral("--verify"), QFileInfo(bag).fileName()}, stick.mountPoint());
    QVERIFY2(verified.status == 0, qPrintable(verified.err));
    QVERIFY2(verified.out.startsWith(QStringLiteral("Копия в порядке: файлов смены 6,")),
             qPrintable(verified.out));

    // --verify reads every byte of the payload from the device.
    const qint64 before = sectorsRead(stick.device());
    QCOMPARE(runProgram(QStringLiteral(HANDOVER_PROGRAM), {QStringLiteral("--verify"), bag}).status, 0);
    QVERIFY2(
        (sectorsRead(stick.device()) - before) * 512 >= payloadBytes(bag),
        qPrintable(QStringLiteral("%1 sectors read").arg(sectorsRead(stick.device()) - before)));

    // One byte flipped on the device, in the odd answer's data, with the
    // stick still mounted and the bag just read.
    flipOnDevice(stick.image(),
                 QFileInfo(m_report).absolutePath() + QLatin1Char('/') + m_oddAnswer);
    const Run caught = runProgram(QStringLiteral(HANDOVER_PROGRAM), {QStringLiteral("--verify"), bag});
    QCOMPARE(caught.status, 1);
    QVERIFY2(caught.err.contains(QStringLiteral("data/") + stored + QStringLiteral(": изменён")),
             qPrintable(caught.err));
    QCOMPARE(caught.err.count(QStringLiteral(": изменён")), 1);
}

void TestHandoverExport::tooSmallStickIsTold()
{
    SKIP_WITHOUT_STICK();
    QTemporaryDir work;
    ExfatDisk stick(work.path(), 4);
    QVERIFY(stick.ok());
    const Run exported = runProgram(QStringLiteral(HANDOVER_PROGRAM),
                             {QStringLiteral("--export"), m_report, stick.mountPoint()});
    QCOMPARE(exported.status, 1);
    QVERIFY2(exported.err.contains(QStringLiteral("На носителе мало места")),
             qPrintable(exported.err));
    QVERIFY(!exported.out.contains(QStringLiteral("записана")));
    // Nothing was written at all.
    QCOMPARE(QDir(stick.mountPoint()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

void TestHandoverExport::stickFullMidCopyIsToldAndRedone()
{
    SKIP_WITHOUT_STICK();
    QTemporaryDir work;
    ExfatDisk stick(work.path(), 8);
    QVERIFY(stick.ok());
    const recording::BagPlan plan = recording::planBag(recording::checkShift(m_report));
    // Something else fills the stick while the copy is being written.
    const QString filler = stick.mountPoint() + QStringLiteral("/filler");
    bool filled = false;
    const recording::BagResult r =
        recording::writeBag(plan, stick.mountPoint(), [&](qint64 done, qint64, const QString &) {
            if (filled || done < (1 << 20))
                return;
            filled = true;
            QFile f(filler);
            if (!f.open(QIODevice::WriteOnly))
                return;
            const QByteArray block(1 << 16, 'x');
            while (f.write(block) == block.size() && f.flush()) {
            }
        });
    QVERIFY(filled);
    QVERIFY(!r.done);
    QVERIFY2(r.message.startsWith(QStringLiteral("На носителе кончилось место")),
             qPrintable(r.message));
    QVERIFY(!QFileInfo::exists(r.bagPath + QStringLiteral("/bagit.txt")));
    QVERIFY(QFileInfo::exists(r.bagPath + QLatin1Char('/') + recording::unfinishedNoteName()));
    const Run unfinished =
        runProgram(QStringLiteral(HANDOVER_PROGRAM), {QStringLiteral("--verify"), r.bagPath});
    QCOMPARE(unfinished.status, 1);
    QVERIFY(unfinished.err.contains(QStringLiteral("копия не завершена")));

    // Room again: the same export replaces the unfinished copy.
    QVERIFY(QFile::remove(filler));
    const Run again = runProgram(QStringLiteral(HANDOVER_PROGRAM),
                          {QStringLiteral("--export"), m_report, stick.mountPoint()});
    QVERIFY2(again.status == 0, qPrintable(again.err));
    QVERIFY(!QFileInfo::exists(r.bagPath + QLatin1Char('/') + recording::unfinishedNoteName()));
    QCOMPARE(runProgram(QStringLiteral(HANDOVER_PROGRAM), {QStringLiteral("--verify"), r.bagPath}).status,
             0);
}

void TestHandoverExport::stickPulledMidCopyIsTold()
{
    SKIP_WITHOUT_STICK();
    QTemporaryDir work;
    ExfatDisk stick(work.path(), 16);
    QVERIFY(stick.ok());
    const testsupport::StickPuller puller(stick.mountPoint());
    if (puller.noControl())
        QSKIP(qPrintable(puller.unavailable()));
    QVERIFY2(puller.unavailable().isEmpty(), qPrintable(puller.unavailable()));

    const recording::BagPlan plan = recording::planBag(recording::checkShift(m_report));
    bool pulled = false;
    const recording::BagResult r =
        recording::writeBag(plan, stick.mountPoint(), [&](qint64 done, qint64, const QString &) {
            if (pulled || done < (1 << 20))
                return;
            pulled = puller.pull();
        });
    QVERIFY(pulled);
    QVERIFY(!r.done);
    QVERIFY2(r.message.startsWith(QStringLiteral("Носитель отключился или не отвечает")),
             qPrintable(r.message + QLatin1Char(' ') + r.detail));
}

void TestHandoverExport::readBackReadsTheStick()
{
    SKIP_WITHOUT_STICK();
    QTemporaryDir work;
    ExfatDisk stick(work.path(), 16);
    QVERIFY(stick.ok());
    const recording::BagPlan plan = recording::planBag(recording::checkShift(m_report));
    qint64 atReadBack = -1;
    const recording::BagResult r =
        recording::writeBag(plan, stick.mountPoint(), [&](qint64, qint64, const QString &stage) {
            if (atReadBack < 0 && stage == QStringLiteral("Проверка записанного"))
                atReadBack = sectorsRead(stick.device());
        });
    const qint64 read = (sectorsRead(stick.device()) - atReadBack) * 512;
    QVERIFY2(r.done && r.verified, qPrintable(r.message + QLatin1Char(' ') + r.detail));
    QCOMPARE(r.readBack.how, recording::MediumRead::Flushed);
    QVERIFY(atReadBack >= 0);
    QVERIFY2(read >= payloadBytes(r.bagPath), qPrintable(QString::number(read)));
    // The sheet says how the copy was read back, and names the stick and
    // the copy's folder as the receiving end sees them: by the stick's label
    // and size, never by this computer's device node or folders.
    QFile sheet(r.bagPath + QLatin1Char('/') + recording::sheetName());
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(sheet.readAll());
    const QString medium = QStringLiteral("«stick — диск, 16 МБ»");
    QVERIFY2(text.contains(QStringLiteral("прочитан с носителя: память компьютера о носителе ") +
                           medium + QStringLiteral(" сброшена")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Папка копии: «") + QFileInfo(r.bagPath).fileName() +
                           QStringLiteral("» на носителе ") + medium),
             qPrintable(text));
    QVERIFY2(!text.contains(stick.device()) && !text.contains(work.path()), qPrintable(text));
}

void TestHandoverExport::withoutRightToDropBuffersNotCalledVerified()
{
    SKIP_WITHOUT_STICK();
    if (tool(QStringLiteral("setpriv")).isEmpty())
        QSKIP("Needs setpriv (util-linux) to run the program without CAP_SYS_ADMIN.");
    QTemporaryDir work;
    ExfatDisk stick(work.path(), 16);
    QVERIFY(stick.ok());
    const Run exported =
        runUnprivileged({QStringLiteral("--export"), m_report, stick.mountPoint()});
    QCOMPARE(exported.status, 3);
    QVERIFY2(exported.out.startsWith(
                 QStringLiteral("Копия смены записана, но ещё не проверена с флешки")),
             qPrintable(exported.out + exported.err));
    QVERIFY(!exported.out.contains(QStringLiteral("записана и проверена")));
    const QString bag = stick.mountPoint() + QLatin1Char('/') +
                        recording::storableName(recording::stemOfReport(m_report));
    const Run sameInsertion = runUnprivileged({QStringLiteral("--verify"), bag});
    QCOMPARE(sameInsertion.status, 3);
    QVERIFY(sameInsertion.out.contains(QStringLiteral("Выньте флешку, вставьте её снова")));

    // Taken out and put in again: it comes back as another device, and the
    // verification reads it from there.
    const QString firstDevice = stick.device();
    stick.detach();
    QVERIFY(stick.attach(firstDevice));
    QVERIFY(stick.device() != firstDevice);
    const Run replugged = runUnprivileged({QStringLiteral("--verify"), bag});
    QVERIFY2(replugged.status == 0, qPrintable(replugged.out + replugged.err));
    QVERIFY(replugged.out.contains(QStringLiteral("после того, как его вставили заново")));
}

void TestHandoverExport::caseTwinsStayApart()
{
    SKIP_WITHOUT_STICK();
    QTemporaryDir home;
    testsupport::ShiftBuilder shift(home.path(), QStringLiteral("4"), QStringLiteral("1"),
                                    QStringLiteral("14"));
    shift.addAnswer(QStringLiteral("9 Б"), QStringLiteral("Петров Пётр"), 5);
    shift.addAnswer(QStringLiteral("9 б"), QStringLiteral("Иванов Иван"), 5);
    shift.addAnswer(QStringLiteral("10 %"), QStringLiteral("Сто % Процентов"), 5);
    QVERIFY(shift.finish(30));
    QTemporaryDir work;
    ExfatDisk stick(work.path(), 16);
    QVERIFY(stick.ok());
    const Run exported = runProgram(QStringLiteral(HANDOVER_PROGRAM),
                             {QStringLiteral("--export"), shift.reportPath(), stick.mountPoint()});
    QVERIFY2(exported.status == 0, qPrintable(exported.err));
    const QString bag =
        stick.mountPoint() + QLatin1Char('/') + recording::storableName(shift.stem());
    QVERIFY(QFileInfo(bag + QStringLiteral("/data/9_Б")).isDir());
    QVERIFY(QFileInfo(bag + QStringLiteral("/data/9_б［2］")).isDir());

    // Copied onto a file system that tells case apart, the bag is whole:
    // for sha256sum (no name needs an escape) and for --verify.
    const QString ext4Image = work.path() + QStringLiteral("/ext4.img");
    QFile image(ext4Image);
    QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(32 << 20));
    image.close();
    QCOMPARE(runProgram(tool(QStringLiteral("mkfs.ext4")), {QStringLiteral("-q"), ext4Image}).status, 0);
    const Run loop = runProgram(tool(QStringLiteral("losetup")),
                         {QStringLiteral("-f"), QStringLiteral("--show"), ext4Image});
    QCOMPARE(loop.status, 0);
    const QString ext4 = work.path() + QStringLiteral("/ext4");
    QVERIFY(QDir().mkpath(ext4));
    const bool mounted = ::mount(QFile::encodeName(loop.out.trimmed()).constData(),
                                 QFile::encodeName(ext4).constData(), "ext4", 0, nullptr) == 0;
    const Run copied = runProgram(QStringLiteral("/bin/cp"), {QStringLiteral("-r"), bag, ext4});
    const QString copy = ext4 + QLatin1Char('/') + QFileInfo(bag).fileName();
    const Run sums = runProgram(tool(QStringLiteral("sha256sum")),
                         {QStringLiteral("-c"), QStringLiteral("manifest-sha256.txt")}, copy);
    const Run verified = runProgram(QStringLiteral(HANDOVER_PROGRAM), {QStringLiteral("--verify"), copy});
    if (mounted)
        ::umount2(QFile::encodeName(ext4).constData(), MNT_DETACH);
    runProgram(tool(QStringLiteral("losetup")), {QStringLiteral("-d"), loop.out.trimmed()});
    QVERIFY(mounted);
    QCOMPARE(copied.status, 0);
    QVERIFY2(sums.status == 0, qPrintable(sums.out + sums.err));
    QCOMPARE(sums.out.count(QStringLiteral(": OK")), 6); // report, journal, shift, three answers
    QVERIFY2(verified.status == 0, qPrintable(verified.out + verified.err));
}

void TestHandoverExport::secondExportIsToldBusy()
{
    SKIP_WITHOUT_STICK();
    QTemporaryDir work;
    ExfatDisk stick(work.path(), 16);
    QVERIFY(stick.ok());
    const recording::BagPlan plan = recording::planBag(recording::checkShift(m_report));
    Run second;
    const recording::BagResult first =
        recording::writeBag(plan, stick.mountPoint(), [&](qint64 done, qint64, const QString &) {
            if (second.status < 0 && done >= (1 << 20))
                second = runProgram(QStringLiteral(HANDOVER_PROGRAM),
                             {QStringLiteral("--export"), m_report, stick.mountPoint()});
        });
    QCOMPARE(second.status, 1);
    QVERIFY2(second.err.startsWith(QStringLiteral("Копия уже пишется")), qPrintable(second.err));
    QVERIFY2(first.done && first.verified,
             qPrintable(first.message + QLatin1Char(' ') + first.detail));
    QCOMPARE(
        runProgram(QStringLiteral(HANDOVER_PROGRAM), {QStringLiteral("--verify"), first.bagPath}).status,
        0);
}

void TestHandoverExport::nameTooLongIsToldByItsCause()
{
    // 100 question marks are 100 bytes in the station's name and 300 in
    // their stored form: more than a name may have on most file systems.
    QTemporaryDir home;
    testsupport::ShiftBuilder shift(home.path(), QStringLiteral("5"), QStringLiteral("1"),
                                    QStringLiteral("14"));
    shift.addAnswer(QStringLiteral("9 А"), QString(100, QLatin1Char('?')), 5);
    QVERIFY(shift.finish(10));
    QTemporaryDir target;
    const Run exported = runProgram(QStringLiteral(HANDOVER_PROGRAM),
                             {QStringLiteral("--export"), shift.reportPath(), target.path()});
    QCOMPARE(exported.status, 1);
    QVERIFY2(exported.err.startsWith(
                 QStringLiteral("Имя файла или путь слишком длинны для этого носителя")),
             qPrintable(exported.err));
}

int main(int argc, char **argv)
{
    // Mounts made before Qt starts any thread stay in this test's namespace.
    g_canMount = testsupport::enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestHandoverExport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_handover_export.moc"
