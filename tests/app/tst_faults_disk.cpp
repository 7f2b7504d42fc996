// The recordings' disk and folders at fault, on small or read-only disks
// mounted in the test's own mount namespace: a folder that cannot be
// written, a disk that fills, no HOME, the recordings folder a link.
#include "app/fault_support.h"

#include <QtTest>

#include <pwd.h>
#include <unistd.h>

using namespace testsupport;

class TestDiskFaults : public QObject
{
    Q_OBJECT

private slots:
    void recordingsFolderNotWritable();
    void diskFullMidAnswer();
    void homeUnset();
    void recordingsFolderIsALink();
};

void TestDiskFaults::recordingsFolderNotWritable()
{
    if (!canMount())
        QSKIP("needs root for a private mount namespace");
    RealPath path;
    Station s;
    ExampleApp &a = *s.app;
    realReady(s);
    const QString folder = a.disk.recordingsFolder();

    // A class folder that cannot be written: the answer goes beside it.
    const QString classFolder = a.disk.classFolder(QStringLiteral("9 А"));
    QVERIFY(QDir().mkpath(classFolder));
    Tmpfs readOnlyClass(classFolder, "ro,size=64k");
    QVERIFY(readOnlyClass.mounted());
    startShift(s);
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров"));
    QVERIFY(shownFile(s, a.LabelStudentFileAddress).contains(QStringLiteral("/9_А-2/")));
    QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 1));
    stopAnswer(s);
    stopShift(s);
    readOnlyClass.unmount();

    // The whole recordings folder read-only: no shift starts, and it says so.
    Tmpfs readOnly(folder, "ro,size=64k");
    QVERIFY(readOnly.mounted());
    s.boxes.answer(QStringLiteral("Папка записей недоступна для записи"), QMessageBox::Ok);
    startShift(s);
    readOnly.unmount();
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(phaseOf(a), QStringLiteral("Ready"));
    QVERIFY(!processRunning(QStringLiteral("arecord")));
    QCOMPARE(s.boxes.unexpected(), 0);
}

void TestDiskFaults::diskFullMidAnswer()
{
    if (!canMount())
        QSKIP("needs root for a private mount namespace");
    TempHome home;
    Tmpfs small(home.path(), "size=400k");
    QVERIFY(small.mounted());
    RealPath path;
    Station s(false); // its home is the small disk
    ModalAnswerer &boxes = s.boxes;
    ExampleApp *app = s.app.get();
    QCOMPARE(app->disk.home(), home.path());

    realReady(s);

    // The room check asks before each start; the operator records anyway.
    boxes.answer(QStringLiteral("На диске мало места"), QMessageBox::Yes);
    boxes.answer(QStringLiteral("На диске мало места"), QMessageBox::Yes);
    app->EditChange->setText(QStringLiteral("1"));
    app->EditFlow->setText(QStringLiteral("1"));
    app->EditRoom->setText(QStringLiteral("1"));
    boxes.answer(QStringLiteral("Начать основную запись смены?"), QMessageBox::Yes);
    click(app->BtnStartMainRecord);
    QCOMPARE(phaseOf(*app), QStringLiteral("ShiftRecording"));
    app->EditStudentClass->setText(QStringLiteral("9"));
    app->EditStudentName->setText(QStringLiteral("Петров"));
    boxes.answer(QStringLiteral("Начать запись ответа обучающегося?"), QMessageBox::Yes);
    click(app->BtnStartStudentRecord);
    QCOMPARE(phaseOf(*app), QStringLiteral("Answering"));
    const QString answer = app->disk.home()
                           + app->LabelStudentFileAddress->text().section(QStringLiteral(" -> "), 1);
    const QString shift = app->disk.home()
                          + app->LabelMainFileAddress->text().section(QStringLiteral(" -> "), 1);

    // The disk fills within seconds; the operator is told of the answer,
    // and of the shift too when lame notices first.
    boxes.answerEvery(QStringLiteral("остановилась"), QMessageBox::Ok);
    // Nor does the journal take the records.
    boxes.answerEvery(QStringLiteral("не внесена в журнал смены"), QMessageBox::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(
        textsSince(boxes, 0).contains(QStringLiteral("Запись ответа остановилась")), 30000);
    boxes.answer(QStringLiteral("Остановить запись ответа обучающегося?"), QMessageBox::Yes);
    boxes.answer(QStringLiteral("Строка отчёта не записана"), QMessageBox::Ok);
    boxes.answer(QStringLiteral("только часть ответа"), QMessageBox::Ok);
    click(app->BtnStopStudentRecord);
    QTRY_VERIFY(app->centralwidget->isEnabled()); // the stop has saved its file
    const QString told = textsSince(boxes, 0);
    // The line the report could not take is shown to be written down by hand.
    QVERIFY2(told.contains(QStringLiteral("1) Петров - 9 класс - Начало: ")), qPrintable(told));
    // What stopped the answer is named: the disk, not the microphone, and
    // what the file kept.
    ModalAnswerer::Box stopped;
    for (const ModalAnswerer::Box &box : boxes.seen()) {
        if (box.text.contains(QStringLiteral("Запись ответа остановилась")))
            stopped = box;
    }
    const QString whole = stopped.text + QLatin1Char('\n') + stopped.informative;
    QVERIFY2(stopped.text.contains(
                 QStringLiteral("Запись ответа остановилась: на диске закончилось место")),
             qPrintable(whole));
    QVERIFY2(stopped.informative.contains(answer), qPrintable(whole));
    QVERIFY2(stopped.informative.contains(
                 QRegularExpression(QStringLiteral("В файле сохранено \\d\\d:\\d\\d записи"))),
             qPrintable(whole));
    QVERIFY2(!whole.contains(QStringLiteral("микрофон")), qPrintable(whole));
    // And the report keeps no half of it: only whole lines, here none.
    QCOMPARE(QFileInfo(app->result).size(), 0);

    // What fitted on the disk stays playable.
    QVERIFY2(mediaDurationSeconds(answer) > 1.0, qPrintable(QString::number(mediaDurationSeconds(answer))));
    QVERIFY(mediaDurationSeconds(shift) > 1.0);
    boxes.answer(QStringLiteral("Остановить основную запись смены?"), QMessageBox::Yes);
    boxes.answer(QStringLiteral("ошибкой"), QMessageBox::Ok);
    click(app->BtnStopMainRecord);
    QTRY_VERIFY(app->centralwidget->isEnabled()); // the stop has saved its file
    QCOMPARE(phaseOf(*app), QStringLiteral("Ready"));
    QCOMPARE(boxes.unexpected(), 0);
    s.app.reset();
}

void TestDiskFaults::homeUnset()
{
    if (!canMount())
        QSKIP("needs root for a private mount namespace");
    // The user's home from the password database, on a scratch disk here.
    const passwd *pw = getpwuid(getuid());
    QVERIFY(pw && pw->pw_dir);
    const QString passwdHome = QFile::decodeName(pw->pw_dir);
    Tmpfs scratch(passwdHome, "size=16m");
    QVERIFY(scratch.mounted());
    struct Restore {
        QByteArray home = qgetenv("HOME");
        ~Restore() { qputenv("HOME", home); }
    } restore;
    qunsetenv("HOME");
    {
        FakeMarker marker;
        ModalAnswerer boxes;
        boxes.answer(QStringLiteral("Перед началом тестовой записи"), QMessageBox::Ok);
        ExampleApp app(marker.path());
        QCOMPARE(app.disk.home(), passwdHome);
        QVERIFY(QFileInfo(passwdHome + QStringLiteral("/Музыка")).isDir());
        QCOMPARE(app.disk.testRecordingPath(), passwdHome + QStringLiteral("/test-record-talvo.mp3"));
    }
}

void TestDiskFaults::recordingsFolderIsALink()
{
    // The recordings on another disk of the user's, ТАЛВО a link to them.
    TempHome home;
    QTemporaryDir bigDisk;
    const QString target = bigDisk.filePath(QStringLiteral("записи"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/Музыка")));
    QVERIFY(QFile::link(target, recordingsOf(home)));
    RealPath path;
    Station s(false);
    ExampleApp &a = *s.app;
    realReady(s);
    startShift(s);
    QCOMPARE(phaseOf(a), QStringLiteral("ShiftRecording"));
    startAnswer(s, QStringLiteral("9 А"), QStringLiteral("Петров Пётр"));
    QVERIFY(waitForSound(s, a.LabelStudentFileAddress, 2));
    const QString answer = shownFile(s, a.LabelStudentFileAddress);
    const QString shift = shownFile(s, a.LabelMainFileAddress);
    stopAnswer(s);
    stopShift(s);
    QCOMPARE(s.boxes.pending(), 0);
    QCOMPARE(s.boxes.unexpected(), 0);
    for (const QString &file : {answer, shift}) {
        QVERIFY2(QFileInfo(file).canonicalFilePath().startsWith(target + QLatin1Char('/')),
                 qPrintable(file));
        QVERIFY(meanVolumeDb(file) > -40);
    }
    QVERIFY(readText(a.result).startsWith(QStringLiteral("1) Петров Пётр - 9 А класс")));
    QVERIFY(QFileInfo(recordingsOf(home)).isSymLink());
}

int main(int argc, char **argv)
{
    return faultTestMain<TestDiskFaults>(argc, argv);
}

#include "tst_faults_disk.moc"
