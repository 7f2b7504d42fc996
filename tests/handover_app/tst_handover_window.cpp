// The hand-over's own window, driven through its buttons as the technician
// would: the check fills the table, the copy runs on a thread of its own
// while the window keeps answering, ends in the station's kind of box, and
// a cancelled copy is left marked unfinished. A stick whose driver hangs
// does not stop the window from listing the drives.
#include "handover/shift_builder.h"
#include "handover_app/copies_dialog.h"
#include "handover_app/handover_window.h"
#include "handover_app/qt_words.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

#include "handover/bag_export.h"
#include "handover/shift_check.h"
#include "handover/storable_names.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/mount.h>

namespace {

bool g_canMount = false;

QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

bool listed(const QString &mountPoint)
{
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    return info.open(QIODevice::ReadOnly) &&
           info.readAll().contains(" " + QFile::encodeName(mountPoint) + " ");
}

// A shift of its own whose first answer's file is gone, while the shift's
// recording has sound over the answer's time.
struct LostAnswerShift {
    bool ok = false;
    QString folder, stem;
    QString lost; // the answer's file, relative to ТАЛВО
};

LostAnswerShift shiftWithLostAnswer(const QString &home, const QString &number)
{
    testsupport::ShiftBuilder shift(home, number, QStringLiteral("1"), QStringLiteral("3"));
    LostAnswerShift made;
    made.lost = shift.addAnswer(QStringLiteral("8 А"), QStringLiteral("Ушедший Файл"), 20);
    made.ok = shift.finish(40) && QFile::remove(shift.recordingsFolder() + made.lost);
    made.folder = shift.recordingsFolder();
    made.stem = shift.stem();
    return made;
}

} // namespace

class TestHandoverWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checkThenCopyThenVerify();
    void cancelledCopyIsMarkedUnfinished();
    void brokenCopyIsReplacedAfterAQuestion();
    void verdictInViewAtSmallScreens_data();
    void verdictInViewAtSmallScreens();
    void sheetFollowsTheChosenShift();
    void rowWithAProblemIsListenedTo();
    void lostAnswerIsRestoredFromTheButton();
    void restoredShiftReplacesItsCopyAfterAQuestion();
    void hungStickDoesNotStopTheList();
    void boxesAnswerInRussian();
    void mediumOfManyCopiesIsChecked();

private:
    void chooseTarget(handover::HandoverWindow &window, const QString &folder);
    void chooseShift(handover::HandoverWindow &window, const QString &stem);
    // Writes the shift's copy into `target` through the window's buttons.
    void writeCopy(handover::HandoverWindow &window, const QString &stem, const QString &target,
                   testsupport::ModalAnswerer &answerer);
    QPushButton *button(handover::HandoverWindow &window, const char *name);

    QTemporaryDir m_home;
    QString m_folder, m_stem, m_otherStem, m_report;
    QString m_silentAnswer; // of the other shift, relative to ТАЛВО
};

void TestHandoverWindow::initTestCase()
{
    testsupport::ShiftBuilder shift(m_home.path(), QStringLiteral("4"), QStringLiteral("2"),
                                    QStringLiteral("7"));
    shift.addAnswer(QStringLiteral("11 В"), QStringLiteral("Орлова Вера"), 30);
    shift.addAnswer(QStringLiteral("11 В"), QStringLiteral("Зайцев: Олег?"), 30);
    QVERIFY(shift.finish(70));
    m_folder = shift.recordingsFolder();
    m_stem = shift.stem();
    m_report = shift.reportPath();
    // A second shift of the same room, an hour later, in a class of its own.
    testsupport::ShiftBuilder other(m_home.path(), QStringLiteral("5"), QStringLiteral("2"),
                                    QStringLiteral("7"));
    other.addAnswer(QStringLiteral("8 Б"), QStringLiteral("Ким Ли"), 5);
    m_silentAnswer =
        other.addAnswer(QStringLiteral("8 Б"), QStringLiteral("Тихий Ответ"), 20, true);
    QVERIFY(other.finish(30));
    m_otherStem = other.stem();
}

void TestHandoverWindow::chooseShift(handover::HandoverWindow &window, const QString &stem)
{
    auto *shifts = window.findChild<QComboBox *>(QStringLiteral("ComboShift"));
    const int index = shifts->findData(stem, Qt::UserRole + 2);
    if (index < 0)
        qFatal("no shift %s", qPrintable(stem));
    shifts->setCurrentIndex(index);
}

void TestHandoverWindow::writeCopy(handover::HandoverWindow &window, const QString &stem,
                                   const QString &target, testsupport::ModalAnswerer &answerer)
{
    chooseShift(window, stem);
    chooseTarget(window, target);
    answerer.answer(QStringLiteral("Копия смены записана и проверена."), QMessageBox::Ok);
    QTest::mouseClick(button(window, "BtnExport"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);
}

QPushButton *TestHandoverWindow::button(handover::HandoverWindow &window, const char *name)
{
    auto *b = window.findChild<QPushButton *>(QString::fromLatin1(name));
    if (!b)
        qFatal("no button %s", name);
    return b;
}

void TestHandoverWindow::chooseTarget(handover::HandoverWindow &window, const QString &folder)
{
    auto *targets = window.findChild<QComboBox *>(QStringLiteral("ComboTarget"));
    targets->addItem(folder, folder);
    targets->setCurrentIndex(targets->count() - 1);
}

void TestHandoverWindow::checkThenCopyThenVerify()
{
    handover::HandoverWindow window(m_folder);
    window.show();
    auto *shifts = window.findChild<QComboBox *>(QStringLiteral("ComboShift"));
    QCOMPARE(shifts->count(), 2);
    chooseShift(window, m_stem);
    // Named by its texts and its span by the clock, not by its file.
    const QString title = shifts->currentText();
    QVERIFY2(QRegularExpression(QStringLiteral("^Смена 4, поток 2, кабинет 7 — "
                                               "\\d\\d\\.\\d\\d\\.\\d{4} "
                                               "\\d\\d:\\d\\d–\\d\\d:\\d\\d$"))
                 .match(title)
                 .hasMatch(),
             qPrintable(title));

    QTest::mouseClick(button(window, "BtnCheck"), Qt::LeftButton);
    QTRY_VERIFY(!window.busy());
    QCOMPARE(window.table()->rowCount(), 3);
    const int verdictColumn = handover::HandoverWindow::ColumnVerdict;
    // The shift's row, then the answers', which note the speech heard.
    QCOMPARE(window.table()->item(0, verdictColumn)->text(), QStringLiteral("OK"));
    for (int r = 1; r < 3; ++r) {
        const QString verdict = window.table()->item(r, verdictColumn)->text();
        QVERIFY2(verdict.startsWith(QStringLiteral("OK (речь ")), qPrintable(verdict));
    }
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("LabelStatus"))->text(),
             QStringLiteral("Все записи смены в порядке."));

    QTemporaryDir target;
    chooseTarget(window, target.path());
    testsupport::ModalAnswerer answerer;
    answerer.answer(QStringLiteral("Копия смены записана и проверена."), QMessageBox::Ok);
    QTest::mouseClick(button(window, "BtnExport"), Qt::LeftButton);
    // The copy runs on its own thread: the window stays busy, greyed, with
    // Cancel the one button to press, and goes on handling events.
    QVERIFY(window.busy());
    QVERIFY(!button(window, "BtnExport")->isEnabled());
    QVERIFY(button(window, "BtnCancel")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);
    QVERIFY(!window.busy());
    QCOMPARE(answerer.seen().last().title, QStringLiteral("Внимание!"));
    const QString bag = target.path() + QLatin1Char('/') + recording::storableName(m_stem);
    QVERIFY(QFileInfo::exists(bag + QStringLiteral("/bagit.txt")));
    QVERIFY(QFileInfo::exists(bag + QLatin1Char('/') + recording::sheetName()));
    QVERIFY(button(window, "BtnSheet")->isEnabled());

    answerer.answer(QStringLiteral("Копия в порядке"), QMessageBox::Ok);
    QTest::mouseClick(button(window, "BtnVerify"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);
    QCOMPARE(answerer.unexpected(), 0);
}

void TestHandoverWindow::cancelledCopyIsMarkedUnfinished()
{
    handover::HandoverWindow window(m_folder);
    window.show();
    chooseShift(window, m_stem);
    QTemporaryDir target;
    chooseTarget(window, target.path());
    testsupport::ModalAnswerer answerer;
    answerer.answer(QStringLiteral("Запись копии отменена."), QMessageBox::Ok);
    // Cancel pressed at once: the thread has only just started. The window
    // says so before the work has stopped, and greys the button out.
    QTest::mouseClick(button(window, "BtnExport"), Qt::LeftButton);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button(window, "BtnCancel"), Qt::LeftButton);
    auto *status = window.findChild<QLabel *>(QStringLiteral("LabelStatus"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Отменяется…"), 1000);
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!button(window, "BtnCancel")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);
    QCOMPARE(answerer.unexpected(), 0);
    // In Russian throughout, and what happened comes first, not a path.
    const testsupport::ModalAnswerer::Box cancelled = answerer.seen().last();
    QVERIFY2(!cancelled.informative.contains(QStringLiteral("Operation")) &&
                 !cancelled.informative.startsWith(QLatin1Char('/')),
             qPrintable(cancelled.informative));
    const QString bag = target.path() + QLatin1Char('/') + recording::storableName(m_stem);
    QVERIFY(!QFileInfo::exists(bag + QStringLiteral("/bagit.txt")));
    QFile sheet(bag + QLatin1Char('/') + recording::sheetName());
    QVERIFY(!sheet.exists() ||
            (sheet.open(QIODevice::ReadOnly) &&
             sheet.readAll().startsWith(recording::unfinishedSheetHeading().toUtf8())));

    // Pressed again, the copy is made whole.
    answerer.answer(QStringLiteral("Копия смены записана и проверена."), QMessageBox::Ok);
    QTest::mouseClick(button(window, "BtnExport"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);
    QVERIFY(QFileInfo::exists(bag + QStringLiteral("/bagit.txt")));
    QVERIFY(!QFileInfo::exists(bag + QLatin1Char('/') + recording::unfinishedNoteName()));
}

void TestHandoverWindow::brokenCopyIsReplacedAfterAQuestion()
{
    handover::HandoverWindow window(m_folder);
    window.show();
    QTemporaryDir target;
    testsupport::ModalAnswerer answerer;
    writeCopy(window, m_stem, target.path(), answerer);

    // The finished copy loses a file, as a copy made by hand onto a stick
    // pulled too early would. Asked, the operator has it checked and redone.
    const QString bag = target.path() + QLatin1Char('/') + recording::storableName(m_stem);
    const QString shiftFile = bag + QStringLiteral("/data/") + m_stem + QStringLiteral(".mp3");
    QVERIFY(QFile::remove(shiftFile));
    answerer.answer(QStringLiteral("На носителе уже есть копия этой смены. Проверить её"),
                    QMessageBox::Yes);
    answerer.answer(QStringLiteral("Копия смены записана и проверена."), QMessageBox::Ok);
    QTest::mouseClick(button(window, "BtnExport"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);
    QCOMPARE(answerer.unexpected(), 0);
    QVERIFY(QFileInfo::exists(shiftFile));

    // A sound copy is kept, and said to be so.
    answerer.answer(QStringLiteral("На носителе уже есть копия этой смены. Проверить её"),
                    QMessageBox::Yes);
    answerer.answer(
        QStringLiteral("На носителе уже есть готовая копия этой смены, и она в порядке."),
        QMessageBox::Ok);
    QTest::mouseClick(button(window, "BtnExport"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);
    QCOMPARE(answerer.unexpected(), 0);
}

void TestHandoverWindow::verdictInViewAtSmallScreens_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("1024x768") << 1024;
    QTest::newRow("1366x768") << 1366;
}

void TestHandoverWindow::verdictInViewAtSmallScreens()
{
    QFETCH(int, width);
    handover::HandoverWindow window(m_folder);
    // The window as wide as the screen, less a frame; its lists do not
    // widen it.
    window.resize(width - 10, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(window.width() <= width - 10, qPrintable(QString::number(window.width())));
    chooseShift(window, m_stem);
    QTest::mouseClick(button(window, "BtnCheck"), Qt::LeftButton);
    QTRY_VERIFY(!window.busy());
    QTableWidget *table = window.table();
    const int column = handover::HandoverWindow::ColumnVerdict;
    const int right = table->columnViewportPosition(column) + table->columnWidth(column);
    QVERIFY2(table->columnViewportPosition(column) >= 0 && right <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 of %2").arg(right).arg(table->viewport()->width())));
    QVERIFY(table->columnWidth(column) >= 100);
}

void TestHandoverWindow::sheetFollowsTheChosenShift()
{
    handover::HandoverWindow window(m_folder);
    window.show();
    QTemporaryDir target;
    testsupport::ModalAnswerer answerer;
    writeCopy(window, m_otherStem, target.path(), answerer);
    QVERIFY(button(window, "BtnSheet")->isEnabled());
    // Another shift chosen: its copy is not written, and no sheet is offered.
    chooseShift(window, m_stem);
    QVERIFY(!button(window, "BtnSheet")->isEnabled());
    chooseShift(window, m_otherStem);
    QVERIFY(button(window, "BtnSheet")->isEnabled());
    QCOMPARE(answerer.unexpected(), 0);
}

// The arguments of this process's child running `program`, once it runs.
static QStringList childArguments(const QString &program)
{
    const QString parent = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.value(1) != parent || !line.contains(QLatin1Char('(') + program + QLatin1Char(')')))
            continue;
        // The kernel names the child after the program before it sets out
        // the new arguments: until then its cmdline reads empty.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = cmdline.readAll();
        if (all.isEmpty())
            continue;
        QStringList args;
        for (const QByteArray &a : all.split('\0'))
            args << QString::fromUtf8(a);
        return args;
    }
    return {};
}

void TestHandoverWindow::rowWithAProblemIsListenedTo()
{
    // The real ffplay, on SDL's silent drivers: no screen or sound card here.
    qputenv("SDL_VIDEODRIVER", "dummy");
    qputenv("SDL_AUDIODRIVER", "dummy");
    handover::HandoverWindow window(m_folder);
    window.show();
    chooseShift(window, m_otherStem);
    QTest::mouseClick(button(window, "BtnCheck"), Qt::LeftButton);
    QTRY_VERIFY(!window.busy());
    QTableWidget *table = window.table();
    int silent = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, handover::HandoverWindow::ColumnFile)->text() == m_silentAnswer)
            silent = r;
    QVERIFY(silent >= 0);
    QVERIFY(!button(window, "BtnListen")->isEnabled());
    table->selectRow(silent);
    QVERIFY(button(window, "BtnListen")->isEnabled());
    QTest::mouseClick(button(window, "BtnListen"), Qt::LeftButton);
    // An argument list with the start and the file, no shell between.
    QStringList args;
    QTRY_VERIFY_WITH_TIMEOUT(!(args = childArguments(QStringLiteral("ffplay"))).isEmpty(), 5000);
    const int ss = args.indexOf(QStringLiteral("-ss"));
    QVERIFY2(ss > 0 && args.value(ss + 1) == QStringLiteral("0.0"), qPrintable(args.join(QLatin1Char(' '))));
    QVERIFY2(args.contains(QDir(m_folder).absoluteFilePath(m_silentAnswer)),
             qPrintable(args.join(QLatin1Char(' '))));
}

void TestHandoverWindow::lostAnswerIsRestoredFromTheButton()
{
    QTemporaryDir home;
    const LostAnswerShift shift = shiftWithLostAnswer(home.path(), QStringLiteral("5"));
    QVERIFY(shift.ok);
    const QString lost = shift.lost;
    handover::HandoverWindow window(shift.folder);
    window.show();
    QTest::mouseClick(button(window, "BtnCheck"), Qt::LeftButton);
    QTRY_VERIFY(!window.busy());
    QTableWidget *table = window.table();
    int row = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, handover::HandoverWindow::ColumnFile)->text() == lost)
            row = r;
    QVERIFY(row >= 0);
    table->selectRow(0); // the shift's own row: nothing to restore
    QVERIFY(!button(window, "BtnRestore")->isEnabled());
    table->selectRow(row);
    QVERIFY(button(window, "BtnRestore")->isEnabled());
    testsupport::ModalAnswerer answerer;
    answerer.answer(QStringLiteral("Восстановить ответ 1 из записи смены?"), QMessageBox::Yes);
    answerer.answer(QStringLiteral("Ответ 1 восстановлен из записи смены"), QMessageBox::Ok);
    QTest::mouseClick(button(window, "BtnRestore"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 30000);
    // The shift is checked anew: the restored file has its row.
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy() && table->rowCount() == 3, 30000);
    const QString restored = lost.chopped(4) + QStringLiteral("-ИЗ-ЗАПИСИ-СМЕНЫ.mp3");
    QCOMPARE(table->item(row + 1, handover::HandoverWindow::ColumnFile)->text(), restored);
    QVERIFY(QFile::exists(shift.folder + restored));
    QCOMPARE(answerer.unexpected(), 0);
}

void TestHandoverWindow::restoredShiftReplacesItsCopyAfterAQuestion()
{
    QTemporaryDir home;
    const LostAnswerShift shift = shiftWithLostAnswer(home.path(), QStringLiteral("6"));
    QVERIFY(shift.ok);
    const QString lost = shift.lost;
    handover::HandoverWindow window(shift.folder);
    window.show();
    QTemporaryDir target;
    testsupport::ModalAnswerer answerer;
    writeCopy(window, shift.stem, target.path(), answerer);
    const QString oldBag = target.path() + QLatin1Char('/') + recording::storableName(shift.stem);
    QVERIFY(QFileInfo::exists(oldBag + QStringLiteral("/bagit.txt")));

    // The answer restored, the copy on the stick lacks it: the window says
    // so and, asked, writes a new copy in place of the old one.
    QTest::mouseClick(button(window, "BtnCheck"), Qt::LeftButton);
    QTRY_VERIFY(!window.busy());
    window.table()->selectRow(1);
    answerer.answer(QStringLiteral("Восстановить ответ 1 из записи смены?"), QMessageBox::Yes);
    answerer.answer(QStringLiteral("Ответ 1 восстановлен из записи смены"), QMessageBox::Ok);
    QTest::mouseClick(button(window, "BtnRestore"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.busy(), 30000);
    answerer.answer(QStringLiteral("На носителе есть копия этой смены, но смена изменилась "
                                   "после неё. Записать новую копию?"),
                    QMessageBox::Yes);
    answerer.answer(QStringLiteral("Копия смены записана и проверена."), QMessageBox::Ok);
    QTest::mouseClick(button(window, "BtnExport"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);
    QCOMPARE(answerer.unexpected(), 0);
    const QString restored = QFileInfo(lost).fileName().chopped(4) +
                             QStringLiteral("-ИЗ-ЗАПИСИ-СМЕНЫ.mp3");
    QVERIFY2(answerer.seen().at(answerer.seen().size() - 2).informative.contains(restored),
             qPrintable(answerer.seen().at(answerer.seen().size() - 2).informative));
    QVERIFY2(answerer.seen().last().informative.contains(
                 QStringLiteral("Прежняя копия этой смены удалена")),
             qPrintable(answerer.seen().last().informative));
    const QString newName = recording::storableName(shift.stem) + QStringLiteral("-КОПИЯ-2");
    QCOMPARE(QDir(target.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{newName});

    // "Проверить копию" checks the new copy.
    answerer.answer(QStringLiteral("Копия в порядке"), QMessageBox::Ok);
    QTest::mouseClick(button(window, "BtnVerify"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);
    QVERIFY(answerer.seen().last().informative.contains(newName));
    QCOMPARE(answerer.unexpected(), 0);
}

void TestHandoverWindow::hungStickDoesNotStopTheList()
{
    if (!g_canMount)
        QSKIP("Needs root and a mount namespace of its own to mount an exFAT image.");
    for (const char *name : {"mkfs.exfat", "mount.exfat-fuse", "losetup"})
        if (tool(name).isEmpty())
            QSKIP("Needs mkfs.exfat, mount.exfat-fuse and losetup.");
    // /mnt of this test's namespace only, with a stick mounted in it whose
    // FUSE driver is then stopped: every call on that mount would wait.
    testsupport::Tmpfs mnt(QStringLiteral("/mnt"), "size=1m");
    QVERIFY(mnt.mounted());
    const QString stick = QStringLiteral("/mnt/stick");
    QVERIFY(QDir().mkpath(stick));
    QTemporaryDir work;
    QFile image(work.path() + QStringLiteral("/stick.img"));
    QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(8 << 20));
    image.close();
    QCOMPARE(QProcess::execute(tool("mkfs.exfat"), {image.fileName()}), 0);
    QProcess loop;
    loop.start(tool("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image.fileName()});
    QVERIFY(loop.waitForFinished() && loop.exitCode() == 0);
    const QString device = QString::fromLatin1(loop.readAllStandardOutput()).trimmed();
    QProcess driver; // -d: stays in the foreground, so its pid is known
    driver.start(tool("mount.exfat-fuse"), {QStringLiteral("-d"), device, stick});
    QTRY_VERIFY_WITH_TIMEOUT(listed(stick), 20000);
    QCOMPARE(::kill(pid_t(driver.processId()), SIGSTOP), 0);

    handover::HandoverWindow window(m_folder);
    QElapsedTimer listing;
    listing.start();
    window.refreshTargets();
    const qint64 listed = listing.elapsed();
    qInfo("the targets were listed in %lld ms", listed);
    auto *targets = window.findChild<QComboBox *>(QStringLiteral("ComboTarget"));
    const int found = targets->findData(stick);
    // Named by its label and its size from sysfs; the room on it, which
    // only its driver knows, is said to be unknown.
    const QString title = found >= 0 ? targets->itemText(found) : QString();

    // A window closed while its copy hangs on that stick: it waits a few
    // seconds for the cancel, then says so and ends. A window of its own, in
    // a process of its own, since the program ends without joining the work.
    QProcess closing;
    closing.setProcessChannelMode(QProcess::MergedChannels);
    closing.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--close-while-copying"), m_folder, m_stem, stick});
    closing.waitForFinished(60000);

    ::kill(pid_t(driver.processId()), SIGCONT);
    ::umount2(QFile::encodeName(stick).constData(), MNT_DETACH);
    driver.waitForFinished(20000);
    QProcess::execute(tool("losetup"), {QStringLiteral("-d"), device});
    QVERIFY(found >= 0);
    QCOMPARE(title, QStringLiteral("stick — диск, 8,0 МБ, не отвечает"));
    // The window gives a stick's driver 0.3 s for its free room, as the
    // README says, and lists the rest in milliseconds (here 301-307 ms in
    // all, on two loaded cores).
    QVERIFY2(listed < 800, qPrintable(QString::number(listed)));
    QCOMPARE(closing.exitCode(), int(handover::HandoverWindow::leftWorkRunningStatus));
    const QByteArray said = closing.readAll();
    QVERIFY2(closing.exitStatus() == QProcess::NormalExit && said.contains("told the work hangs"),
             "closing the window with a copy hung on the stick did not end the program "
             "after saying so");
    // It waited the README's 3 s for the work, and no longer.
    const QRegularExpression after(QStringLiteral("told the work hangs after (\\d+) ms"));
    const qint64 waited = after.match(QString::fromLatin1(said)).captured(1).toLongLong();
    qInfo("the window told the work hangs %lld ms after it was closed", waited);
    QVERIFY2(waited >= 3000 && waited < 3800, qPrintable(QString::number(waited)));
}

void TestHandoverWindow::boxesAnswerInRussian()
{
    // As the program starts its window: Qt's own words on the boxes' buttons.
    QVERIFY(handover::installQtWords(*qApp));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание!"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Да"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')),
             QStringLiteral("Отмена"));
}

void TestHandoverWindow::mediumOfManyCopiesIsChecked()
{
    // Two copies of one shift on a "stick", one of them missing a file.
    QTemporaryDir first, stick;
    const recording::BagResult bag = recording::writeBag(
        recording::planBag(recording::checkShift(m_report)),
        first.path());
    QVERIFY2(bag.done, qPrintable(bag.message));
    const QString whole = stick.path() + QStringLiteral("/Школа 5/целая");
    const QString broken = stick.path() + QStringLiteral("/Школа 5/без файла");
    QVERIFY(QDir().mkpath(stick.path() + QStringLiteral("/Школа 5")));
    for (const QString &to : {whole, broken})
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), bag.bagPath, to}),
                 0);
    QFile manifest(broken + QStringLiteral("/manifest-sha256.txt"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    const QString lost = QString::fromUtf8(manifest.readLine().mid(66)).trimmed();
    QVERIFY(QFile::remove(broken + QLatin1Char('/') + lost));

    handover::HandoverWindow window(m_folder);
    window.show();
    chooseTarget(window, stick.path());
    QTest::mouseClick(button(window, "BtnCheckMedium"), Qt::LeftButton);
    QPointer<handover::CopiesDialog> dialog = window.findChild<handover::CopiesDialog *>();
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->running(), 60000);
    QTableWidget *table = dialog->table();
    QCOMPARE(table->rowCount(), 2);
    QHash<QString, QString> verdicts;
    for (int r = 0; r < table->rowCount(); ++r)
        verdicts.insert(table->item(r, handover::CopiesDialog::ColumnCopy)->text(),
                        table->item(r, handover::CopiesDialog::ColumnVerdict)->text());
    QCOMPARE(verdicts.value(QStringLiteral("Школа 5/целая")), QStringLiteral("в порядке"));
    const QString said = verdicts.value(QStringLiteral("Школа 5/без файла"));
    QVERIFY2(said.startsWith(QStringLiteral("НЕ В ПОРЯДКЕ")) && said.contains(lost),
             qPrintable(said));
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("LabelCopiesStatus"));
    QVERIFY2(status->text().startsWith(QStringLiteral("Не все копии в порядке")),
             qPrintable(status->text()));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("BtnCopiesClose")),
                      Qt::LeftButton);
    QTRY_VERIFY(dialog.isNull());
}

namespace {

// The child of hungStickDoesNotStopTheList: copies a shift to `stick`,
// whose driver is stopped, and closes the window while the copy hangs.
// Ends only through the window's own exit, or returns 1.
int closeWhileCopying(int argc, char **argv)
{
    QApplication app(argc, argv);
    handover::HandoverWindow window(QString::fromLocal8Bit(argv[2]));
    window.show();
    auto *shifts = window.findChild<QComboBox *>(QStringLiteral("ComboShift"));
    shifts->setCurrentIndex(shifts->findData(QString::fromLocal8Bit(argv[3]), Qt::UserRole + 2));
    auto *targets = window.findChild<QComboBox *>(QStringLiteral("ComboTarget"));
    targets->addItem(QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[4]));
    targets->setCurrentIndex(targets->count() - 1);
    testsupport::ModalAnswerer answerer;
    QElapsedTimer sinceClose;
    answerer.answer(QStringLiteral("Программа закрывается, не дождавшись конца работы "
                                   "«Запись на носитель»"),
                    QMessageBox::Ok, [&sinceClose] {
                        std::printf("told the work hangs after %lld ms\n",
                                    static_cast<long long>(sinceClose.elapsed()));
                        std::fflush(stdout);
                        return true;
                    });
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BtnExport")),
                      Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return window.busy(); }, 10000))
        return 1;
    QTest::qWait(500); // into the stick's first call, which never returns
    sinceClose.start();
    window.close();
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--close-while-copying") == 0)
        return closeWhileCopying(argc, argv);
    // Mounts made before Qt starts any thread stay in this test's namespace.
    g_canMount = testsupport::enterPrivateMountNamespace();
    QApplication app(argc, argv);
    TestHandoverWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_handover_window.moc"
