// What the station hears in its own recordings: the sound test's verdict
// and the silence alarm of the running shift and answer. Measured on the
// files, as they are the evidence, not on the sound device.
#include "app/vorarezididez.h"

#include "listening/voice_survey.h"
#include "listening/voice_watch.h"
#include "records/time_text.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A level as the operator reads it, with a real minus sign.
QString levelText(double db)
{
    if (db <= recording::AudioLevel::silenceFloorDb)
        return QStringLiteral("−96 дБ (полная тишина)");
    return QString::number(qRound(db)).replace(QLatin1Char('-'), QChar(0x2212)) +
           QStringLiteral(" дБ");
}

// "с 10:02:07, 1 мин 20 с": a stretch of a recording by the clock.
QString stretchLine(const QDateTime &start, double length)
{
    const int seconds = qRound(length);
    const QString span = seconds < 60
                             ? QStringLiteral("%1 с").arg(seconds)
                             : QStringLiteral("%1 мин %2 с").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("с %1, %2").arg(recording::clockText(start.time()), span);
}

} // namespace

recording::CreatedFile ExampleApp::newTestRecording()
{
    const QFileInfo path(disk.testRecordingPath());
    // Whatever stands at the name goes first: a file the new capture could
    // not overwrite would be judged and played as if it were the new test,
    // and a link there would lead the test elsewhere. Links are removed,
    // never followed.
    if (::unlink(QFile::encodeName(path.filePath()).constData()) == 0 || errno == ENOENT) {
        const int home = ::open(QFile::encodeName(path.path()).constData(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        recording::CreatedFile file =
            home >= 0 ? recording::createNewIn(home, path.path(), path.fileName())
                      : recording::CreatedFile();
        if (home >= 0)
            ::close(home);
        if (file.ok())
            return file;
    }
    if (path.exists() || path.isSymLink())
        warn(QStringLiteral("Не удалось удалить прошлую тестовую запись:\n%1\n\nНовая тестовая "
                            "запись не начата: старая запись могла бы сойти за новую. Сообщите "
                            "системному администратору.")
                 .arg(path.filePath()));
    else
        warn(QStringLiteral("Не удалось создать файл тестовой записи:\n%1\n\nТестовая запись не "
                            "начата. Проверьте место на диске и сообщите системному "
                            "администратору.")
                 .arg(path.filePath()));
    return recording::CreatedFile();
}

QString ExampleApp::silentTestRecording(const QString &path, QString *detail)
{
    // Decoding stops at the first frame with sound; only a silent file is
    // decoded whole (nine seconds of silent frames, a few milliseconds).
    const recording::AudioLevel level =
        recording::levelOfPart(path, 0, QFileInfo(path).size(), recording::silenceBelowDb);
    if (!level.known || level.loudestFrameDb >= recording::silenceBelowDb)
        return QString();
    *detail = QStringLiteral("Если тишина останется, позовите системного администратора: в "
                             "настройках звука должен быть выбран этот микрофон, его звук включён "
                             "и громкость не на нуле.\n\nУровень записи: %1, а звук начинается "
                             "от %2.")
                  .arg(levelText(level.loudestFrameDb), levelText(recording::silenceBelowDb));
    return QStringLiteral("Тестовая запись не прошла: в ней тишина, микрофон не слышно. "
                          "Проверьте, что микрофон подключён и включён и что звук на нём не "
                          "выключен кнопкой, затем повторите тестовую запись.");
}

QString ExampleApp::testSpeechLine(const QString &path)
{
    // Nine seconds, judged in about 10 ms: done here, before the question.
    recording::VoiceListener listener;
    const recording::VoiceFigures voice = listener.ofFile(path);
    if (voice.known && voice.voiceSeconds >= recording::VoiceWatch::fewestVoiceSeconds)
        return QStringLiteral("В записи слышна речь: голос на %1 дБ громче фона.")
            .arg(qRound(voice.overBackgroundDb));
    return QStringLiteral("Речи в записи не слышно. Если вы говорили в микрофон, проверьте, что он "
                          "направлен на говорящего и стоит рядом с ним; послушайте запись: "
                          "голос должен быть ясно слышен.");
}

void ExampleApp::checkSilence(const recording::SilenceWatch &watch, const QString &key,
                              const QString &recording, const QString &path)
{
    if (watch.silentSeconds() < recording::silenceAlarmSeconds || watch.stretches().isEmpty()) {
        alarms.clear(key);
        return;
    }
    // The same text for the shift and the answer: going quiet together,
    // they share one sentence and are named in the lines under it.
    alarms.raise(key,
                 QStringLiteral("Микрофон не слышно: в записи тишина. Проверьте, что микрофон "
                                "подключён и включён и что звук на нём не выключен кнопкой; если "
                                "не помогло, позовите системного администратора."),
                 QStringLiteral("%1: тишина с %2, сказанное в это время не записано.\n%3")
                     .arg(recording, recording::clockText(watch.stretches().last().start.time()),
                          path));
}

QString ExampleApp::silentStretchesText(const recording::SilenceWatch &watch,
                                        const QString &where, const QString &whatToDo)
{
    if (watch.stretches().isEmpty())
        return QString();
    QStringList stretches;
    for (const recording::SilentStretch &stretch : watch.stretches())
        stretches << stretchLine(stretch.start, stretch.seconds);
    return QStringLiteral("%1 была тишина, микрофон не было слышно:\n%2\n\n%3")
        .arg(where, stretches.join(QLatin1Char('\n')), whatToDo);
}

void ExampleApp::checkVoice(const recording::VoiceWatch &watch, const QString &path)
{
    const QString key = QStringLiteral("answer-voice");
    if (!watch.alarming()) {
        alarms.clear(key);
        return;
    }
    alarms.raise(key,
                 QStringLiteral("Микрофон не слышит голоса: уже минуту в записи ответа есть звук, "
                                "но нет речи. Проверьте, что микрофон направлен на обучающегося и "
                                "стоит рядом с ним, что его кабель вставлен плотно и что в "
                                "настройках звука выбран этот микрофон; если не помогло, позовите "
                                "системного администратора."),
                 QStringLiteral("Запись ответа: речи не слышно с %1.\n%2")
                     .arg(recording::clockText(watch.stretches().last().start.time()), path));
}

QString ExampleApp::voicelessStretchesText(const recording::VoiceWatch &watch)
{
    if (watch.stretches().isEmpty())
        return QString();
    QStringList stretches;
    for (const recording::VoicelessStretch &stretch : watch.stretches())
        stretches << stretchLine(stretch.start, stretch.seconds);
    return QStringLiteral("В записи ответа был звук, но не было слышно речи:\n%1\n\nПрослушайте "
                          "запись ответа в этих местах; если там должны быть слова обучающегося, "
                          "запишите ответ заново.")
        .arg(stretches.join(QLatin1Char('\n')));
}

void ExampleApp::listenForUnrecordedAnswer()
{
    // A new gap between answers: the reminder may come once in it.
    if (shift_session)
        shift_session->listenBetweenAnswers(true);
    unrecordedAnswerTold = false;
}

void ExampleApp::remindOfUnrecordedAnswer()
{
    if (unrecordedAnswerTold || timer_srudent_record->isActive() || !shift_session)
        return;
    const recording::VoiceWatch &voice = shift_session->voice();
    if (voice.voicedSeconds() < recording::unrecordedAnswerSeconds())
        return;
    unrecordedAnswerTold = true;
    const QDateTime now = QDateTime::currentDateTime();
    shift_session->noteUnrecordedVoice(now.addMSecs(-qRound64(voice.voicedSeconds() * 1000)), now);
    const int minutes = qMax(1, qRound(voice.voicedSeconds() / 60));
    // It asks, and "Начать запись ответа" starts the answer as the
    // operator's own click would: the start question follows.
    alarms.ask(unrecordedAnswerKey(),
               QStringLiteral("Похоже, идёт ответ, а запись ответа не включена. Если обучающийся "
                              "отвечает, нажмите «Начать запись ответа» и подтвердите класс и ФИО. "
                              "Уже сказанное есть в записи смены: при сдаче записей эти минуты "
                              "будут указаны в списке."),
               QStringLiteral("Запись смены: в комнате слышна речь уже %1 мин, а запись "
                              "ответа не идёт.")
                   .arg(minutes),
               QStringLiteral("Начать запись ответа"), QStringLiteral("Ответа нет"),
               [this] { startForgottenAnswer(); });
}

void ExampleApp::startForgottenAnswer()
{
    // Only where the operator's click could start it: a shift records, no
    // answer does, and nothing is being saved or asked.
    if (ending || !BtnStartStudentRecord->isEnabled() || !centralwidget->isEnabled() ||
        QApplication::activeModalWidget())
        return;
    start_student();
}
