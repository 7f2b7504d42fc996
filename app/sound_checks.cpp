// What the station hears in its own recordings: the sound test's verdict
// and the silence alarm of the running shift and answer. Measured on the
// files, as they are the evidence, not on the sound device.
#include "app/vorarezididez.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kWhatToCheck = QStringLiteral(
    "Проверьте, что микрофон подключён и включён (не нажата кнопка отключения звука на "
    "микрофоне или гарнитуре), и что в регуляторе громкости PulseAudio на вкладке «Устройства "
    "ввода» выбран этот микрофон, его звук не отключён и громкость не на нуле.");

// A level as the operator reads it, with a real minus sign.
QString levelText(double db)
{
    if (db <= recording::AudioLevel::silenceFloorDb)
        return QStringLiteral("−96 дБ (полная тишина)");
    return QString::number(qRound(db)).replace(QLatin1Char('-'), QChar(0x2212)) +
           QStringLiteral(" дБ");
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

QString ExampleApp::silentTestRecording(const QString &path)
{
    // Decoding stops at the first frame with sound; only a silent file is
    // decoded whole (nine seconds of silent frames, a few milliseconds).
    const recording::AudioLevel level =
        recording::levelOfPart(path, 0, QFileInfo(path).size(), recording::silenceBelowDb);
    if (!level.known || level.loudestFrameDb >= recording::silenceBelowDb)
        return QString();
    return QStringLiteral("Тестовая запись не прошла: в ней тишина, микрофон не слышно.\nУровень "
                        "записи: %1, а звук начинается от %2.\n\n%3\n\nЗатем повторите тестовую "
                        "запись.")
             .arg(levelText(level.loudestFrameDb), levelText(recording::silenceBelowDb),
                  kWhatToCheck);
}

void ExampleApp::checkSilence(recording::SilenceWatch &watch, const QString &recording,
                              const QString &path)
{
    if (!watch.tick())
        return;
    warnAfterTick(QStringLiteral("В %1 уже %2 с тишина: микрофон не слышно.\n%3\n\n%4\n\nЗапись "
                                 "продолжается; то, что говорилось в тишине, не записано.")
                      .arg(recording, QString::number(int(std::floor(watch.silentSeconds()))), path,
                           kWhatToCheck));
}
