// Which input the station's captures hear: the sound test names it, a shift
// that would start on another input asks first, and a running recording
// whose input is muted, turned down, unplugged, switched or lost warns at
// once. Read from the sound server, as the recordings themselves only show
// such a fault long after it began, or never (an input switched to the
// built-in microphone across the room still records something).
#include "app/vorarezididez.h"

#include "records/time_text.h"

#include <QMessageBox>

namespace {

// Where the regulator is: the operator knows the menu of programs, not the
// program's name.
const QString kInputDevices =
    QStringLiteral("в регуляторе громкости PulseAudio (в меню программ он так и называется, "
                   "команда pavucontrol) на вкладке «Устройства ввода», где перечислены "
                   "микрофоны,");
const QString kRecordingTab =
    QStringLiteral("в регуляторе громкости PulseAudio (в меню программ он так и называется, "
                   "команда pavucontrol) на вкладке «Запись», где перечислены программы, "
                   "которые записывают звук,");

// What an input is, in plain words, where its server name tells: the names
// the sound server shows ("Monitor of Null Output", "Built-in Audio Analog
// Stereo") mean nothing to a teacher.
QString gloss(const recording::InputSource &input)
{
    if (input.monitor)
        return QStringLiteral("встроенный выход компьютера, а не микрофон");
    if (input.name.startsWith(QStringLiteral("alsa_input.usb")))
        return QStringLiteral("микрофон или гарнитура, подключённые через USB");
    if (input.name.startsWith(QStringLiteral("bluez_source")))
        return QStringLiteral("беспроводная гарнитура Bluetooth");
    if (input.name.startsWith(QStringLiteral("alsa_input.pci")))
        return QStringLiteral("гнездо микрофона или встроенный микрофон компьютера");
    return QString();
}

QString quoted(const recording::InputSource &input)
{
    const QString plain = gloss(input);
    return QStringLiteral("«") + input.description + QStringLiteral("»") +
           (plain.isEmpty() ? QString() : QStringLiteral(" (") + plain + QLatin1Char(')'));
}

} // namespace

QString ExampleApp::testedInputLine(bool known, const recording::InputSource &input) const
{
    if (!known)
        return input_watch.connected()
                   ? QStringLiteral("С какого устройства шла запись, проверить не удалось: "
                                    "программа записи не найдена на звуковом сервере PulseAudio.")
                   : QStringLiteral("С какого устройства шла запись, проверить не удалось: "
                                    "звуковой сервер PulseAudio не ответил.");
    QString line = QStringLiteral("Запись шла с: %1, громкость %2 %.")
                       .arg(quoted(input), QString::number(input.volumePercent));
    if (input.monitor)
        line += QStringLiteral("\nЭто не микрофон, а звук, который выводит сам компьютер (на "
                               "колонки или наушники). Если нужен микрофон, ответьте «Нет», "
                               "выберите его %1 и повторите тестовую запись.")
                    .arg(kInputDevices);
    else if (input.unplugged)
        line += QStringLiteral("\nВ гнезде этого микрофона ничего нет: проверьте, что он "
                               "подключён.");
    return line;
}

QString ExampleApp::inputRefusesTest(const recording::InputSource &input)
{
    if (input.muted)
        return QStringLiteral("Тестовая запись не прошла: звук микрофона %1 отключён.\n\nВключите "
                              "звук: %2 снимите у %1 отключение звука, проверьте и кнопку на "
                              "самом микрофоне или гарнитуре. Затем повторите тестовую запись.")
            .arg(quoted(input), kInputDevices);
    if (input.volumePercent < recording::quietVolumePercent)
        return QStringLiteral("Тестовая запись не прошла: громкость микрофона %1 убавлена почти до "
                              "нуля.\n\nПрибавьте громкость: %2 передвиньте ползунок %1 к 100 %. "
                              "Затем повторите тестовую запись.\n\nГромкость: %3 %, а нужно не "
                              "меньше %4 %.")
            .arg(quoted(input), kInputDevices, QString::number(input.volumePercent),
                 QString::number(recording::quietVolumePercent));
    return QString();
}

bool ExampleApp::inputAsTested()
{
    recording::InputSource now;
    if (!tested_input_known || !input_watch.defaultInput(&now) ||
        now.name == tested_input.name)
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание!"),
                    QStringLiteral("Устройство записи сменилось после тестовой записи: проверка "
                                   "шла с %1, а запись смены пойдёт с %2.\n\nЕсли нужен "
                                   "проверенный микрофон, ответьте «Нет» и выберите «%3» %4.\n\n"
                                   "Начать запись смены с «%5»?")
                        .arg(quoted(tested_input), quoted(now), tested_input.description,
                             kInputDevices, now.description),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    // Going on with an input nobody has heard is not what a hurried Enter
    // should choose.
    box.setDefaultButton(QMessageBox::No);
    HabitGuard::takeNoBareLetters(box);
    return box.exec() == QMessageBox::Yes;
}

QString ExampleApp::inputFaultText(const recording::InputGuard &guard)
{
    // The same words for the shift and the answer, so that one box can say
    // it once for both; which recordings it concerns goes under it.
    const recording::InputSource &was = guard.expected();
    const recording::InputSource &now = guard.current();
    const QString goesOn = QStringLiteral("Запись продолжается.");
    switch (guard.fault()) {
    case recording::InputFault::Muted:
        return QStringLiteral("Звук микрофона %1 отключён: запись идёт без звука.\n\nВключите "
                              "звук: %2 снимите у %1 отключение звука, проверьте и кнопку на "
                              "самом микрофоне или гарнитуре. %3")
            .arg(quoted(was), kInputDevices, goesOn);
    case recording::InputFault::Quiet:
        return QStringLiteral("Громкость микрофона %1 убавлена почти до нуля: в записи голос почти "
                              "не слышен.\n\nПрибавьте громкость: %2 передвиньте ползунок %1 к "
                              "100 %. %3\n\nГромкость: %4 %, а нужно не меньше %5 %.")
            .arg(quoted(was), kInputDevices, goesOn, QString::number(now.volumePercent),
                 QString::number(recording::quietVolumePercent));
    case recording::InputFault::Unplugged:
        return QStringLiteral("Микрофон %1 отсоединён: в его гнезде ничего нет, запись идёт без "
                              "голоса.\n\nПодключите микрофон снова в то же гнездо. %2")
            .arg(quoted(was), goesOn);
    case recording::InputFault::Gone:
        if (now.name.isEmpty())
            return QStringLiteral("Микрофон %1 пропал: его отключили от компьютера или он "
                                  "перестал работать, запись с него больше не идёт.\n\n"
                                  "Подключите микрофон снова и проверьте, что запись идёт; если "
                                  "станция сообщит, что запись остановилась, сделайте, как она "
                                  "скажет.")
                .arg(quoted(was));
        return QStringLiteral("Микрофон %1 пропал: его отключили от компьютера или он перестал "
                              "работать. Запись теперь идёт с другого устройства, %2, где голос "
                              "может быть не слышен.\n\nПодключите микрофон снова; если запись "
                              "не вернётся на него сама, выберите для программы записи %1 %3. %4")
            .arg(quoted(was), quoted(now), kRecordingTab, goesOn);
    case recording::InputFault::Moved:
        return QStringLiteral("Запись перешла с микрофона %1 на другое устройство, %2, где голос "
                              "может быть не слышен.\n\nВерните микрофон: %3 выберите для "
                              "программы записи %1. %4")
            .arg(quoted(was), quoted(now), kRecordingTab, goesOn);
    case recording::InputFault::ServerGone:
        return QStringLiteral("Звуковой сервер PulseAudio перестал отвечать: запись, скорее всего, "
                              "прервалась.\n\nНе закрывайте программу. Если станция сообщит, "
                              "что запись остановилась, завершите её и начните снова, и сообщите "
                              "системному администратору.");
    case recording::InputFault::None:
        break;
    }
    return QString();
}

void ExampleApp::checkInputs()
{
    // A session that has ended keeps its guard stopped: its alarm is cleared.
    if (shift_session) {
        shift_session->input().update(input_watch);
        raiseInputAlarm(QStringLiteral("shift-input"), shift_session->input(),
                        QStringLiteral("Запись смены"), shift_session->path());
    }
    if (answer_session) {
        answer_session->input().update(input_watch);
        raiseInputAlarm(QStringLiteral("answer-input"), answer_session->input(),
                        QStringLiteral("Запись ответа"), answer_session->path());
    }
}

void ExampleApp::raiseInputAlarm(const QString &key, const recording::InputGuard &guard,
                                 const QString &recording, const QString &path)
{
    if (!guard.active() || guard.fault() == recording::InputFault::None) {
        alarms.clear(key);
        return;
    }
    // The text is the same for the shift and the answer when both hear the
    // same input: the board then says it once and names both here. Both are
    // raised in the same call, so the box need not wait for the other.
    alarms.raise(key, inputFaultText(guard),
                 QStringLiteral("%1: с %2.\n%3")
                     .arg(recording, recording::clockText(guard.faultSince().time()),
                          disk.shown(path)),
                 0);
}

QString ExampleApp::inputStretchesText(const recording::InputGuard &guard)
{
    const QList<recording::InputStretch> stretches = guard.stretches();
    if (stretches.isEmpty())
        return QString();
    QStringList lines;
    for (const recording::InputStretch &stretch : stretches) {
        QString what;
        switch (stretch.fault) {
        case recording::InputFault::Muted:
            what = QStringLiteral("звук микрофона был отключён");
            break;
        case recording::InputFault::Quiet:
            what = QStringLiteral("громкость микрофона была почти на нуле");
            break;
        case recording::InputFault::Unplugged:
            what = QStringLiteral("микрофон был отсоединён");
            break;
        case recording::InputFault::Gone:
            what = QStringLiteral("микрофон был отключён от компьютера");
            break;
        case recording::InputFault::Moved:
            what = QStringLiteral("запись шла с другого устройства");
            break;
        case recording::InputFault::ServerGone:
            what = QStringLiteral("звуковой сервер PulseAudio не отвечал");
            break;
        case recording::InputFault::None:
            continue;
        }
        lines << QStringLiteral("с %1 по %2: %3")
                     .arg(recording::clockText(stretch.from.time()),
                          recording::clockText(stretch.to.time()), what);
    }
    return QStringLiteral("С микрофоном было не в порядке, голос мог не записаться; прослушайте "
                          "эти места записи:\n") +
           lines.join(QLatin1Char('\n'));
}
