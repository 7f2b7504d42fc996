// The sound test: a nine-second capture, played back for the operator to
// judge before any shift can be recorded.
#include "app/vorarezididez.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
const QString kNotTested = QStringLiteral("Тестовая запись не выполнялась!");
const QString kOrange = QStringLiteral("color: rgb(255, 85, 0);");
const QString kGreen = QStringLiteral("color: rgb(0, 170, 0);");
} // namespace

void ExampleApp::test_record()
{
    if (!ask(QStringLiteral("Провести тестовую запись звука?"),
             QStringLiteral("Во время тестовой записи скажите в микрофон несколько слов: "
                            "станция проверит, слышна ли в записи речь."))) {
        centralwidget->setEnabled(true);
        return;
    }
    recording::CreatedFile file = newTestRecording();
    if (!file.ok()) {
        centralwidget->setEnabled(true);
        return;
    }
    // The capture starts first: if it cannot, nothing in the window may
    // suggest that a test is running.
    test_capture = recording::startCapturePipeline(file.path(), file.fd());
    if (!test_capture.started()) {
        file.discard();
        warnNotStarted(test_capture.failedProgram(),
                       QStringLiteral("Тестовая запись не выполнена."));
        centralwidget->setEnabled(true);
        return;
    }
    BtnStartTestRecord->setEnabled(false);
    LabelTestInfo->setText(QStringLiteral("Идет тестовая запись звука..."));
    PbarTestRecord->show();
    update_func();
    timer_test_record->start(1000);
    centralwidget->setEnabled(true);
}

void ExampleApp::update_func()
{
    step += 10;
    PbarTestRecord->setValue(step);
    if (step != 100)
        return;

    timer_test_record->stop();
    recording::stopCapture(test_capture);
    // lame finishes the file at the end of its input. The rest of the test
    // waits for that as an event of its own, so that an ending arriving
    // meanwhile (a close, a signal) can cancel it before anything is played.
    // A lame still writing at the bound is killed, as a recording's writer
    // is, and what it wrote is judged as it is.
    test_wait = recording::whenEnded({test_capture.lame.handle}, writerWaitMs(), this,
                                     [this](bool ended) {
                                         if (!ended)
                                             killSoundTestWriter();
                                         judgeSoundTest();
                                     });
}

void ExampleApp::judgeSoundTest()
{
    const QString path = disk.testRecordingPath();
    // Not synced to the disk: the test is heard at once and never kept, so
    // a power cut could take nothing from it, and on a busy disk the sync
    // held the window up for a fifth of a second before the playback.
    const bool saved = holdsAudio(path);
    // Judged before anything is played: silence must not reach the
    // quality question.
    QString silenceDetail;
    const QString silence = saved ? silentTestRecording(path, &silenceDetail) : QString();
    // The input the capture recorded from, as the server last showed it.
    recording::InputSource heard;
    const bool heardKnown = input_watch.lastInputOf(test_capture.arecord.pid, &heard);
    const QString inputFault = heardKnown ? inputRefusesTest(heard) : QString();
    test_playback = saved && silence.isEmpty() && inputFault.isEmpty()
                        ? recording::startPlayback(path)
                        : recording::Launch{};
    const recording::Launch &playback = test_playback;

    step = 0;
    PbarTestRecord->setValue(0);
    PbarTestRecord->hide();

    if (!saved) {
        showUntested();
        warn(QStringLiteral("Тестовая запись не получилась: звук не записался. Проверьте, что "
                            "микрофон подключён и включён, и повторите тестовую запись; если "
                            "снова не получится, позовите системного администратора."),
             QStringLiteral("Файл тестовой записи пуст:\n%1").arg(path));
        return;
    }
    // Before the silence: a muted or turned-down input is the reason, and
    // the operator is told exactly what to change.
    if (!inputFault.isEmpty()) {
        showUntested();
        warn(inputFault);
        return;
    }
    if (!silence.isEmpty()) {
        showUntested();
        warn(silence, silenceDetail);
        return;
    }
    if (!playback.started) {
        showUntested();
        warnNotStarted(playback.program, QStringLiteral("Тестовую запись нельзя прослушать."));
        return;
    }
    if (qualityAccepted(path, heardKnown, heard))
        acceptSoundTest(heardKnown, heard);
    else
        showUntested();
}

void ExampleApp::showUntested()
{
    LabelTestInfo->setStyleSheet(kOrange);
    LabelTestInfo->setText(kNotTested);
    BtnStartTestRecord->setEnabled(true);
}

bool ExampleApp::qualityAccepted(const QString &path, bool heardKnown,
                                 const recording::InputSource &heard)
{
    LabelTestInfo->setStyleSheet(kGreen);
    LabelTestInfo->setText(QStringLiteral("Идет прослушивание тестовой записи..."));
    // Asked without greying the form out: the playback goes on meanwhile.
    QMessageBox quality(QMessageBox::Question, QStringLiteral("Внимание!"),
                        QStringLiteral("Вас устраивает качество записи?"),
                        QMessageBox::Yes | QMessageBox::No, this);
    setPlainInformativeText(quality, testedInputLine(heardKnown, heard) +
                                         QStringLiteral("\n\n") + testSpeechLine(path));
    // Where the station itself doubts the input, Enter by habit must not
    // accept it.
    if (heardKnown && (heard.monitor || heard.unplugged))
        quality.setDefaultButton(QMessageBox::No);
    HabitGuard::takeNoBareLetters(quality);
    const bool accepted = quality.exec() == QMessageBox::Yes;
    recording::stopCapture(test_playback);
    return accepted;
}

void ExampleApp::acceptSoundTest(bool heardKnown, const recording::InputSource &heard)
{
    tested_input = heard;
    tested_input_known = heardKnown;
    BtnStartTestRecord->setEnabled(false);
    BtnStartMainRecord->setEnabled(true);
    LabelTestInfo->setText(QStringLiteral("Тестовая запись выполнена!"));
    EditChange->setEnabled(true);
    EditFlow->setEnabled(true);
    EditRoom->setEnabled(true);
    EditChange->setFocus();
    recording::createFolder(disk.recordingsFolder());
    StudentNumber = 0;
}
