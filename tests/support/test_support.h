#pragma once

#include <QByteArray>
#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>

#include <functional>

namespace testsupport {

// Answers the program's real modal message boxes as an operator would: a
// short repeating timer looks at the active modal widget, writes down what
// the box said and presses the button queued for it. A box with no answer
// queued fails the running test.
class ModalAnswerer : public QObject
{
public:
    // What a box said when it was answered (a box that is shown, not
    // run, may add to its text while it is open).
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton answer; // NoButton when nothing was queued
        QString informative;                // the second part, under the text
        // What Enter would have pressed; NoButton when the box names none.
        QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
    };

    ModalAnswerer();

    // Presses `button` on the next box whose text contains `fragment`. With
    // `when`, waits until it returns true before pressing.
    void answer(const QString &fragment, QMessageBox::StandardButton button,
                std::function<bool()> when = {});
    // Presses `button` on every box whose text contains `fragment`, however
    // many come (or none); not counted as pending. With `when`, as above.
    void answerEvery(const QString &fragment, QMessageBox::StandardButton button,
                     std::function<bool()> when = {});

    // Every box seen so far, in order.
    const QList<Box> &seen() const { return m_seen; }
    QStringList seenTexts() const;
    // Boxes that came with no queued answer. Each fails the test that is
    // running (in a child station, QTest::currentTestFailed() says so), and
    // is closed with Escape.
    int unexpected() const;
    // Answers still waiting for their box.
    int pending() const;

private:
    struct Expectation {
        QString fragment;
        QMessageBox::StandardButton button;
        std::function<bool()> when;
        bool every = false;
    };
    void poll();

    QTimer m_timer;
    QList<Expectation> m_queue;
    QList<Box> m_seen;
    struct Known {
        QPointer<QMessageBox> box;
        int seen; // its entry in m_seen
    };
    QList<Known> m_known;
};

// A throwaway home folder: HOME points into it for the life of the object.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    bool m_hadHome;
};

// Sets an environment variable for the life of the object, and restores it
// however the test ends.
class EnvOverride
{
public:
    EnvOverride(const char *name, const QByteArray &value);
    ~EnvOverride();

private:
    const char *m_name;
    QByteArray m_old;
    bool m_wasSet;
};

// A file that stands for the platform marker, for the constructor's gate.
class FakeMarker
{
public:
    FakeMarker();
    QString path() const { return m_dir.filePath(QStringLiteral("astra_version")); }

private:
    QTemporaryDir m_dir;
};

// The test's own clock read on either side of a moment at which the station
// reads its clock (a start or a stop clicked): what the station writes for
// that moment, in whole seconds, must name a second between the two
// readings. So an expected report line comes from the test's clock, not
// from the window's own labels.
class ClockWindow
{
public:
    ClockWindow() : m_before(QTime::currentTime()) {}
    void close() { m_after = QTime::currentTime(); }
    // "HH:MM:SS", or "HH-MM-SS" as a report writes a stop whose time ran out.
    bool holds(const QString &shown) const;
    // Whether `seconds` can be the whole seconds a one-second clock counted
    // from this moment to `later`'s: the readings' spans, give or take the
    // tick each end may fall either side of.
    bool spanHolds(const ClockWindow &later, int seconds) const;
    QString describe() const;

private:
    QTime m_before, m_after;
};

// The time a report line gives after `label` ("Начало", "Окончание"); empty
// when the line has none.
QString reportLineTime(const QString &line, const QString &label);

// Reads a whole text file as UTF-8; empty when it cannot.
QString readText(const QString &path);

// True when a process with this exact name (comm) runs with this test's
// HOME, that is, was started by the station under test.
bool processRunning(const QString &name);
// The ids of those processes.
QList<int> processIds(const QString &name);

// Counts the events of one type that an object gets (installed as its
// event filter), such as a widget's paints or layout requests.
class EventCount : public QObject
{
public:
    explicit EventCount(QEvent::Type type) : m_type(type) {}
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

} // namespace testsupport
