// The hand-over's own window, driven through its buttons as the technician
// would: the check fills the table, the copy runs on a thread of its own
// while the window keeps answering, ends in the station's kind of box, and
// a cancelled copy is left marked unfinished.
#include "handover/shift_builder.h"
#include "handover_app/handover_window.h"
#include "support/test_support.h"

#include "handover/bag_export.h"
#include "handover/storable_names.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestHandoverWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checkThenCopyThenVerify();
    void cancelledCopyIsMarkedUnfinished();
    void brokenCopyIsReplacedAfterAQuestion();

private:
    void chooseTarget(handover::HandoverWindow &window, const QString &folder);
    QPushButton *button(handover::HandoverWindow &window, const char *name);

    QTemporaryDir m_home;
    QString m_folder, m_stem;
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
    QCOMPARE(shifts->count(), 1);
    QCOMPARE(shifts->currentText(), m_stem);

    QTest::mouseClick(button(window, "BtnCheck"), Qt::LeftButton);
    QTRY_VERIFY(!window.busy());
    QCOMPARE(window.table()->rowCount(), 3);
    // The shift's row, then the answers', which note the speech heard.
    QCOMPARE(window.table()->item(0, 6)->text(), QStringLiteral("OK"));
    for (int r = 1; r < 3; ++r) {
        const QString verdict = window.table()->item(r, 6)->text();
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
    QTemporaryDir target;
    chooseTarget(window, target.path());
    testsupport::ModalAnswerer answerer;
    answerer.answer(QStringLiteral("Запись копии отменена."), QMessageBox::Ok);
    // Cancel pressed at once: the thread has only just started.
    QTest::mouseClick(button(window, "BtnExport"), Qt::LeftButton);
    QTest::mouseClick(button(window, "BtnCancel"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);
    QCOMPARE(answerer.unexpected(), 0);
    const QString bag = target.path() + QLatin1Char('/') + recording::storableName(m_stem);
    QVERIFY(!QFileInfo::exists(bag + QStringLiteral("/bagit.txt")));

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
    chooseTarget(window, target.path());
    testsupport::ModalAnswerer answerer;
    answerer.answer(QStringLiteral("Копия смены записана и проверена."), QMessageBox::Ok);
    QTest::mouseClick(button(window, "BtnExport"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);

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

QTEST_MAIN(TestHandoverWindow)
#include "tst_handover_window.moc"
