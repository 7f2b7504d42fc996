#pragma once

#include "app/alarm_box.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

class QMessageBox;
class QWidget;

// Sets the second part of a box as plain text, as setTextFormat() does for
// the first only: it quotes typed names and paths, which must show as typed
// even when they look like markup.
void setPlainInformativeText(QMessageBox &box, const QString &text);

// Keeps the faults of the running recordings in view until they are dealt
// with, in one message box for all of them.
//
// A fault is an alarm under a key of its own ("answer-silence",
// "shift-stopped", ...): raised while the fault lasts, cleared when it is
// over or its recording has ended. The box shows every raised alarm: those
// raised within a second of each other, or while the box is open, come in
// the same box. Alarms with the same text share one paragraph and list
// their details under it, so a microphone that goes quiet for the shift and
// the answer at once is one sentence naming both recordings.
//
// The box does not block its caller (it is shown, not run), so it can be
// raised from a clock's tick and the clocks go on. It never opens over
// another box of the window, nor stays under one: what is raised while a
// question or a message of the station is open waits until the operator has
// closed it (the window's title says meanwhile that a message waits), and
// an alarm box already open steps aside for the new box and comes back
// after it. Once the operator has
// closed it, the alarms still raised come back in a new box after the
// repeat interval; an alarm that the last box did not name, or one cleared
// and raised again since, comes at once.
class AlarmBoard : public QObject
{
    Q_OBJECT

public:
    // Long enough to mend a microphone and to go on with the exam, short
    // enough that a fault is never forgotten for long.
    static constexpr int defaultRepeatMs = 90000;
    // Alarms raised this close together share the first box.
    static constexpr int gatherMs = 1000;
    // For so long after the box appears Enter does not close it: one typed
    // into a name field a moment too late would close it unread. (Letters,
    // digits and Space never close it: see AlarmBox.)
    static constexpr int keyGraceMs = AlarmBox::keyGraceMs;

    // The box is a child of `window`, titled as all the station's boxes.
    explicit AlarmBoard(QWidget *window);

    // Raises the alarm `key`, or updates a raised one. `text` says what
    // happened and what to do, in one or two plain sentences; `detail`
    // names the recording and gives times, paths and figures, and goes
    // under it. Keep both the same from tick to tick: a changed text shows
    // at once in an open box. `gather`: how long the first box waits for
    // other alarms; a fault whose news reaches every recording in one go
    // (the sound server's word on an input) needs no wait and passes 0.
    void raise(const QString &key, const QString &text, const QString &detail = QString(),
               int gather = gatherMs);
    // A notice rather than a fault: something the operator may have
    // overlooked, told once in the same box (with the information icon when
    // nothing else is in it), never repeated and never in the window's
    // title. Raised again only after clear(), or after its box was closed.
    void remind(const QString &key, const QString &text, const QString &detail = QString());
    // A notice that asks: shown in a box of its own, after the faults,
    // with the buttons `yes` and `no` in place of OK. `onYes` runs once the
    // box has closed on `yes`; any other close is taken as `no`.
    void ask(const QString &key, const QString &text, const QString &detail, const QString &yes,
             const QString &no, std::function<void()> onYes);
    // The fault is over: the alarm comes back no more. An open box keeps
    // naming it until the operator closes it.
    void clear(const QString &key);
    // The recording `recording` ("answer", "shift": the part of the keys
    // before their first "-") has ended: its alarms are cleared, and gone
    // from an open box too, which closes when it names nothing else. The
    // box that ends a recording tells what its faults left in the file.
    void forget(const QString &recording);
    bool isRaised(const QString &key) const;

    // While one lives, no alarm box is on screen: an open one steps aside,
    // and what it named comes back as soon as the last Hold ends. For the
    // station's own boxes, which must never stack on an alarm.
    class Hold
    {
    public:
        explicit Hold(AlarmBoard &board);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        AlarmBoard &m_board;
    };

    // The pause between the operator closing the box and the box coming
    // back while something is still raised.
    void setRepeatInterval(int ms) { m_repeatMs = ms; }
    int repeatInterval() const { return m_repeatMs; }

    // The box on screen, if one is.
    QMessageBox *box() const { return m_box; }

    // Runs `tell` once no other box of the window is open: at once when
    // none is, else as soon as the operator has closed the last one; in the
    // order given, one after another. For the station's own boxes that come
    // unasked (what came of a recording that ended under her question):
    // like the alarms, they never open over her question or over another
    // box, and they come before the alarms that wait too.
    void whenNoBoxOpen(std::function<void()> tell);

protected:
    // Sees the window's other boxes come and go.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Alarm {
        QString key;
        QString text;
        QString detail;
        qint64 raisedAt = 0; // on m_clock
        int gather = gatherMs;
        bool notice = false; // see remind()
        // For a notice that asks (see ask()): its buttons, and what Yes does.
        QString yes = QString();
        QString no = QString();
        std::function<void()> onYes = nullptr;
        bool asks() const { return !yes.isEmpty(); }
    };
    static int indexOf(const QVector<Alarm> &alarms, const QString &key);
    // Sets the timer for the next box, if anything raised waits for one.
    void schedule();
    void showRaised();
    void fillBox();
    void closed(int result);
    // Another box of the window is open, or a Hold lives: no alarm shows.
    bool waiting();
    bool otherBoxOpen();
    // Runs what whenNoBoxOpen() keeps, while no other box is open.
    void tellWaiting();
    // Closes the open alarm box unread, to come back at once afterwards.
    void stepAside();
    // While an alarm is raised the window's title says which recording has
    // a fault, so that a box closed in haste leaves a trace in view.
    void showTrace();

    QWidget *m_window;
    int m_repeatMs; // defaultRepeatMs, shortened only by the tests' watch scale
    QElapsedTimer m_clock;
    QVector<Alarm> m_raised;   // in the order they were first raised
    QVector<Alarm> m_inBox;    // what the open box names
    QStringList m_lastBoxKeys; // what the last closed box named
    qint64 m_closedAt = -1;    // on m_clock, when the operator closed it
    int m_holds = 0;
    QVector<QPointer<QWidget>> m_others; // the window's other boxes on screen
    bool m_steppingAside = false;
    QVector<std::function<void()>> m_tells; // see whenNoBoxOpen()
    bool m_telling = false;
    QString m_title; // the window's own, without the trace
    QPointer<AlarmBox> m_box;
    QTimer m_next;
};
