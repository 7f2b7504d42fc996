#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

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
// raised from a clock's tick and the clocks go on. Once the operator has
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
    // For so long after the box appears it takes no key: a Space or an
    // Enter typed into a name field a moment too late would close it unread.
    static constexpr int keyGraceMs = 1500;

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
    // The fault is over: the alarm comes back no more. An open box keeps
    // naming it until the operator closes it.
    void clear(const QString &key);
    bool isRaised(const QString &key) const;

    // The pause between the operator closing the box and the box coming
    // back while something is still raised.
    void setRepeatInterval(int ms) { m_repeatMs = ms; }
    int repeatInterval() const { return m_repeatMs; }

    // The box on screen, if one is.
    QMessageBox *box() const { return m_box; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Alarm {
        QString key;
        QString text;
        QString detail;
        qint64 raisedAt = 0; // on m_clock
        int gather = gatherMs;
    };
    static int indexOf(const QVector<Alarm> &alarms, const QString &key);
    // Sets the timer for the next box, if anything raised waits for one.
    void schedule();
    void showRaised();
    void fillBox();
    void closed();

    QWidget *m_window;
    int m_repeatMs = defaultRepeatMs;
    QElapsedTimer m_clock;
    QVector<Alarm> m_raised;   // in the order they were first raised
    QVector<Alarm> m_inBox;    // what the open box names
    QStringList m_lastBoxKeys; // what the last closed box named
    qint64 m_closedAt = -1;    // on m_clock, when the operator closed it
    qint64 m_shownAt = 0;      // on m_clock, when the open box appeared
    QPointer<QMessageBox> m_box;
    QTimer m_next;
};
