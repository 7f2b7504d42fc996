#pragma once

// A station window as an operator meets it: a throwaway home, the platform
// marker present, the start-up notice answered, the window shown.

#include "app/vorarezididez.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace testsupport {

struct Station {
    TempHome home;
    FakeMarker marker;
    ModalAnswerer boxes;
    std::unique_ptr<ExampleApp> app;

    Station()
    {
        boxes.answer(QStringLiteral("Перед началом тестовой записи"), QMessageBox::Ok);
        app = std::make_unique<ExampleApp>(marker.path());
        app->show();
    }
    ~Station()
    {
        // Let the window go even if a test left a shift running.
        if (app)
            app->timer_main_record->stop();
    }
};

// The phase the window is in, read off its widgets and timers the way the
// operator sees them; "mixed ..." when the state matches no phase.
inline QString phaseOf(const ExampleApp &a)
{
    const QWidget *controls[] = {a.BtnStartTestRecord,    a.EditChange,      a.EditFlow,
                                 a.EditRoom,              a.BtnStartMainRecord,
                                 a.BtnStopMainRecord,     a.EditStudentClass, a.EditStudentName,
                                 a.BtnResetClass,         a.BtnResetName,     a.checkBox,
                                 a.BtnStartStudentRecord, a.BtnStopStudentRecord};
    QString s;
    for (const QWidget *w : controls)
        s += w->isEnabledTo(a.centralwidget) ? QLatin1Char('1') : QLatin1Char('0');
    s += QLatin1Char(' ');
    for (const QWidget *w : {a.PbarTestRecord, a.PbarMain, a.PbarStudent})
        s += w->isHidden() ? QLatin1Char('0') : QLatin1Char('1');
    s += QLatin1Char(' ');
    for (const QWidget *w : {a.LabelMainTimer, a.LabelStudentTimer})
        s += w->isEnabledTo(a.centralwidget) ? QLatin1Char('1') : QLatin1Char('0');
    s += QLatin1Char(' ');
    for (const QTimer *t : {a.timer_test_record, a.timer_main_record, a.timer_srudent_record})
        s += t->isActive() ? QLatin1Char('1') : QLatin1Char('0');

    static const QList<QPair<QString, QString>> phases{
        {QStringLiteral("Untested"), QStringLiteral("1000000000000 000 00 000")},
        {QStringLiteral("Testing"), QStringLiteral("0000000000000 100 00 100")},
        {QStringLiteral("Ready"), QStringLiteral("0111100000000 000 00 000")},
        {QStringLiteral("ShiftRecording"), QStringLiteral("0000011111110 010 10 010")},
        {QStringLiteral("Answering"), QStringLiteral("0000000000001 011 11 011")},
    };
    for (const auto &p : phases)
        if (p.second == s)
            return p.first;
    return QStringLiteral("mixed ") + s;
}

} // namespace testsupport
