// Preloaded (LD_PRELOAD) by the bench into the station and into the bare
// window. It plays the operator from inside the process: presses buttons,
// fills in fields, answers message boxes and reads labels, all found by
// their object names, so nothing depends on pixel positions or on how fast
// a window manager hands out the focus. It also time-stamps the first
// exposure of every window, which is when the operator first sees it.
//
// Commands arrive one per line on the FIFO named by BENCH_DRIVER_IN; replies
// and events leave one per line on the FIFO named by BENCH_DRIVER_OUT. Times
// are nanoseconds of CLOCK_MONOTONIC, the clock the bench itself reads.
//
//   ping                       -> ok T
//   box MS                     -> box T TEXT      (a message box is up)
//   answer Yes|No|Ok           -> clicked T       (T: just before the click)
//   click NAME                 -> clicked T       (queued, as a real click)
//   set NAME TEXT              -> ok T            (an enabled line edit)
//   text NAME                  -> text T TEXT
//   wait NAME MS TEXT          -> text T TEXT     (T: first poll that saw it)
//   count                      -> ok T            (starts counting events)
//   counts                     -> counts T KIND:CLASS:NAME=N ...
//   stalls                     -> stalls T FIRST LONGEST AT OVER50 TICKS OWN OWNOVER50
//   stalls off|on              -> the same, then pauses or resumes the watch
// Events: "ready T QTVERSION PID" when the application object exists,
// "mark T mainwindow|messagebox" when the first of each gets its first
// child, "expose T CLASS TITLE" on the first exposure of each window. Failures
// answer "error ..." or "timeout T ...". Texts have "\" and line feeds
// escaped.
//
// Stalls: from the moment the application object exists, a precise timer
// asks to run every 5 ms and measures its own lateness, the time beyond 5 ms
// since it last ran: for that long nothing else could run on the event
// loop's thread either. FIRST is the lateness of its very first run (the
// start-up until an event loop first runs, in ms), LONGEST the longest
// lateness after that (ms) and AT its time stamp, OVER50 how many runs were
// more than 50 ms late, TICKS how many runs there were. OWN and OWNOVER50
// are the same as LONGEST and OVER50 with the time the thread spent waiting
// for a free core (its run delay from /proc, the scheduler's own count)
// taken off: on a machine busy with other work that part is the machine's,
// not the program's. Each run later than 50 ms after that is logged to
// standard error with the last command the driver was given, to tell where
// it came from. The watch is paused while the bench measures CPU, which it
// would otherwise add to.
//
// With BENCH_QT_DEFAULTS in the environment, the program's own settings of
// Qt's variables that Qt reads as it starts (QT_XCB_GL_INTEGRATION,
// QT_XCB_NO_MITSHM, QT_NO_GLIB) are not made: the station then runs on
// Qt's defaults, to be measured beside a bare window on them too.
#include "capture/notifier_connect.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <ctime>
#include <functional>

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QByteArray number(qint64 value) { return QByteArray::number(value); }

QByteArray escaped(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\\', "\\\\");
    bytes.replace('\n', "\\n");
    return bytes;
}

// The text a widget shows, for the widgets the station reads.
bool widgetText(QWidget *widget, QString *text)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        *text = label->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        *text = edit->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        *text = button->text();
    else
        return false;
    return true;
}

QWidget *findWidget(const QByteArray &name)
{
    const QString wanted = QString::fromUtf8(name);
    const auto widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == wanted)
            return widget;
    }
    return nullptr;
}

QMessageBox *activeBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

// The n-th space-separated word of `line` (0 is the command), and all that
// follows the n-th word.
QByteArray word(const QByteArray &line, int n)
{
    const QList<QByteArray> words = line.split(' ');
    return n < words.size() ? words.at(n) : QByteArray();
}

QByteArray after(const QByteArray &line, int n)
{
    int from = 0;
    for (int i = 0; i < n; ++i) {
        from = line.indexOf(' ', from);
        if (from < 0)
            return QByteArray();
        ++from;
    }
    return line.mid(from);
}

class Driver : public QObject
{
public:
    Driver(int in, int out) : QObject(qApp), m_in(in), m_out(out)
    {
        m_schedstat = open(QByteArray("/proc/self/task/" + number(getpid()) + "/schedstat")
                               .constData(),
                           O_RDONLY | O_CLOEXEC);
        m_lastDelay = runDelay();
        m_stall.setTimerType(Qt::PreciseTimer);
        m_stall.setInterval(kStallTickMs);
        connect(&m_stall, &QTimer::timeout, this, [this] { stallTick(); });
        m_lastTick = monotonicNs();
        m_stall.start();
        qApp->installEventFilter(this);
        m_poll.setTimerType(Qt::PreciseTimer);
        m_poll.setInterval(2);
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_notifier = new QSocketNotifier(m_in, QSocketNotifier::Read, this);
        recording::onActivated(m_notifier, this, [this] { readCommands(); });
        send("ready " + number(monotonicNs()) + ' ' + qVersion() + ' ' + number(getpid()));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // What wakes the program while it should be idle: paints and timer
        // events, by receiver.
        if (m_counting && (event->type() == QEvent::Paint || event->type() == QEvent::Timer)) {
            const QByteArray key = QByteArray(event->type() == QEvent::Paint ? "paint:" : "timer:")
                                   + watched->metaObject()->className() + ':'
                                   + watched->objectName().toUtf8();
            ++m_counts[key];
        }
        // Milestones of start-up: the first child given to a main window and
        // to a message box mark the start of their construction.
        if (event->type() == QEvent::ChildAdded && !(m_mainMarked && m_boxMarked)) {
            if (!m_mainMarked && watched->inherits("QMainWindow")) {
                m_mainMarked = true;
                send("mark " + number(monotonicNs()) + " mainwindow");
            } else if (!m_boxMarked && watched->inherits("QMessageBox")) {
                m_boxMarked = true;
                send("mark " + number(monotonicNs()) + " messagebox");
            }
        }
        if (event->type() != QEvent::Expose || !watched->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        if (!window->isExposed() || m_exposed.contains(watched))
            return false;
        const qint64 now = monotonicNs();
        m_exposed.insert(watched);
        connect(watched, &QObject::destroyed, this, [this](QObject *gone) { m_exposed.remove(gone); });
        QByteArray className = "QWindow";
        const auto topLevels = QApplication::topLevelWidgets();
        for (QWidget *widget : topLevels) {
            if (widget->windowHandle() == window)
                className = widget->metaObject()->className();
        }
        send("expose " + number(now) + ' ' + className + ' ' + escaped(window->title()));
        return false;
    }

private:
    void send(const QByteArray &line)
    {
        const QByteArray data = line + '\n';
        qint64 done = 0;
        while (done < data.size()) {
            const ssize_t n = write(m_out, data.constData() + done, size_t(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += n;
        }
    }

    void readCommands()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t n = read(m_in, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            m_input.append(chunk, int(n));
        }
        int end;
        while ((end = m_input.indexOf('\n')) >= 0) {
            const QByteArray line = m_input.left(end);
            m_input.remove(0, end + 1);
            handle(line);
        }
    }

    // Runs `done` now and then every 2 ms until it returns true, or answers
    // with a time-out after `timeoutMs`.
    void pollUntil(int timeoutMs, std::function<bool()> done,
                   std::function<QByteArray()> onTimeout)
    {
        m_done = std::move(done);
        m_onTimeout = std::move(onTimeout);
        m_deadline = monotonicNs() + qint64(timeoutMs) * 1000000;
        poll();
        if (m_done)
            m_poll.start();
    }

    void poll()
    {
        if (!m_done) {
            m_poll.stop();
            return;
        }
        if (m_done()) {
            m_done = nullptr;
            m_poll.stop();
            return;
        }
        if (monotonicNs() >= m_deadline) {
            m_done = nullptr;
            m_poll.stop();
            send("timeout " + number(monotonicNs()) + ' ' + m_onTimeout());
        }
    }

    void handle(const QByteArray &line)
    {
        m_lastCommand = line;
        const QByteArray command = word(line, 0);
        if (command == "ping") {
            send("ok " + number(monotonicNs()));
        } else if (command == "box") {
            pollUntil(word(line, 1).toInt(), [this] {
                QMessageBox *box = activeBox();
                if (!box)
                    return false;
                send("box " + number(monotonicNs()) + ' ' + escaped(box->text()));
                return true;
            }, [] { return QByteArray("no message box"); });
        } else if (command == "answer") {
            answer(word(line, 1));
        } else if (command == "click") {
            click(word(line, 1));
        } else if (command == "set") {
            auto *edit = qobject_cast<QLineEdit *>(findWidget(word(line, 1)));
            if (!edit || !edit->isEnabled() || activeBox()) {
                send("error no enabled line edit " + word(line, 1));
                return;
            }
            edit->setText(QString::fromUtf8(after(line, 2)));
            send("ok " + number(monotonicNs()));
        } else if (command == "text") {
            QString text;
            if (!widgetText(findWidget(word(line, 1)), &text)) {
                send("error no text widget " + word(line, 1));
                return;
            }
            send("text " + number(monotonicNs()) + ' ' + escaped(text));
        } else if (command == "wait") {
            const QByteArray name = word(line, 1);
            const QString wanted = QString::fromUtf8(after(line, 3));
            pollUntil(word(line, 2).toInt(), [this, name, wanted] {
                QString text;
                if (!widgetText(findWidget(name), &text) || text != wanted)
                    return false;
                send("text " + number(monotonicNs()) + ' ' + escaped(text));
                return true;
            }, [name] {
                QString text;
                widgetText(findWidget(name), &text);
                return escaped(text);
            });
        } else if (command == "stalls") {
            send("stalls " + number(monotonicNs()) + ' ' + millis(m_first) + ' '
                 + millis(m_longest) + ' ' + number(m_longestAt) + ' ' + number(m_over50) + ' '
                 + number(m_ticks) + ' ' + millis(m_ownLongest) + ' ' + number(m_ownOver50));
            const QByteArray what = word(line, 1);
            if (what == "off") {
                m_stall.stop();
            } else if (what == "on" && !m_stall.isActive()) {
                m_lastTick = monotonicNs();
                m_lastDelay = runDelay();
                m_stall.start();
            }
        } else if (command == "count") {
            m_counts.clear();
            m_counting = true;
            send("ok " + number(monotonicNs()));
        } else if (command == "counts") {
            QByteArray all = "counts " + number(monotonicNs());
            for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
                all += ' ' + it.key() + '=' + number(it.value());
            m_counting = false;
            send(all);
        } else {
            send("error unknown command " + command);
        }
    }

    void answer(const QByteArray &which)
    {
        QMessageBox *box = activeBox();
        if (!box) {
            send("error no message box");
            return;
        }
        QMessageBox::StandardButton standard = QMessageBox::NoButton;
        if (which == "Yes")
            standard = QMessageBox::Yes;
        else if (which == "No")
            standard = QMessageBox::No;
        else if (which == "Ok")
            standard = QMessageBox::Ok;
        QAbstractButton *button = box->button(standard);
        if (!button) {
            send("error the box has no button " + which);
            return;
        }
        // The click ends the box's own event loop once this handler returns;
        // whatever the program does on the answer happens after that.
        const qint64 now = monotonicNs();
        button->click();
        send("clicked " + number(now));
    }

    void click(const QByteArray &name)
    {
        auto *button = qobject_cast<QAbstractButton *>(findWidget(name));
        if (!button || !button->isEnabled() || !button->isVisible()) {
            send("error no enabled button " + name);
            return;
        }
        if (QApplication::activeModalWidget()) {
            send("error a modal window blocks " + name);
            return;
        }
        // Queued: the handler may open a modal box, whose event loop must
        // not run inside this command.
        const qint64 now = monotonicNs();
        QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
        send("clicked " + number(now));
    }

    static constexpr int kStallTickMs = 5;

    static QByteArray millis(qint64 ns) { return QByteArray::number(double(ns) / 1e6, 'f', 1); }

    // The main thread's time spent waiting on a run queue so far, in ns.
    qint64 runDelay() const
    {
        char text[128];
        const ssize_t n = m_schedstat >= 0 ? pread(m_schedstat, text, sizeof text - 1, 0) : -1;
        if (n <= 0)
            return 0;
        text[n] = 0;
        char *end = nullptr;
        std::strtoll(text, &end, 10);
        return std::strtoll(end, nullptr, 10);
    }

    void stallTick()
    {
        const qint64 now = monotonicNs();
        const qint64 delay = runDelay();
        const qint64 late = qMax<qint64>(0, now - m_lastTick - qint64(kStallTickMs) * 1000000);
        const qint64 own = qMax<qint64>(0, late - (delay - m_lastDelay));
        m_lastTick = now;
        m_lastDelay = delay;
        const int exposedBefore = m_exposedBefore;
        m_exposedBefore = m_exposed.size();
        if (m_ticks++ == 0) {
            m_first = late;
            return;
        }
        if (late > 50 * 1000000LL)
            ++m_over50;
        if (late > m_longest) {
            m_longest = late;
            m_longestAt = now;
        }
        if (own > 50 * 1000000LL) {
            ++m_ownOver50;
            fprintf(stderr, "bench driver: stall at %lld: %.1f ms late, %.1f ms of it its own; "
                            "windows exposed before it: %d; last command: %s\n",
                    static_cast<long long>(now), double(late) / 1e6, double(own) / 1e6,
                    exposedBefore, m_lastCommand.constData());
        }
        m_ownLongest = qMax(m_ownLongest, own);
    }

    int m_in;
    int m_out;
    QTimer m_stall;
    int m_schedstat = -1;
    int m_exposedBefore = 0;
    qint64 m_lastDelay = 0;
    qint64 m_ownLongest = 0;
    qint64 m_ownOver50 = 0;
    QByteArray m_lastCommand;
    qint64 m_lastTick = 0;
    qint64 m_first = 0;
    qint64 m_longest = 0;
    qint64 m_longestAt = 0;
    qint64 m_over50 = 0;
    qint64 m_ticks = 0;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_input;
    QSet<QObject *> m_exposed;
    QTimer m_poll;
    std::function<bool()> m_done;
    std::function<QByteArray()> m_onTimeout;
    qint64 m_deadline = 0;
    bool m_counting = false;
    bool m_mainMarked = false;
    bool m_boxMarked = false;
    QHash<QByteArray, qint64> m_counts;
};

void startDriver()
{
    qunsetenv("BENCH_QT_DEFAULTS");
    const QByteArray in = qgetenv("BENCH_DRIVER_IN");
    const QByteArray out = qgetenv("BENCH_DRIVER_OUT");
    // The programs the station starts (arecord, lame, ffmpeg...) must run
    // as they would without the bench: they do not get the driver.
    qunsetenv("LD_PRELOAD");
    qunsetenv("BENCH_DRIVER_IN");
    qunsetenv("BENCH_DRIVER_OUT");
    if (in.isEmpty() || out.isEmpty())
        return;
    // Read-write opens never wait for the other end and never see its end.
    const int inFd = open(in.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const int outFd = open(out.constData(), O_RDWR | O_CLOEXEC);
    if (inFd < 0 || outFd < 0) {
        qWarning("bench driver: cannot open %s or %s", in.constData(), out.constData());
        return;
    }
    new Driver(inFd, outFd);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)

// Takes the program's calls to Qt's qputenv (preloaded, this one is found
// first); everything but the settings above, or all without
// BENCH_QT_DEFAULTS, goes on to Qt's own.
bool qputenv(const char *varName, const QByteArray &value)
{
    using Real = bool (*)(const char *, const QByteArray &);
    static const Real real =
        reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_Z7qputenvPKcRK10QByteArray"));
    static const char *const qtChoices[] = {"QT_XCB_GL_INTEGRATION", "QT_XCB_NO_MITSHM",
                                            "QT_NO_GLIB"};
    if (std::getenv("BENCH_QT_DEFAULTS")) {
        for (const char *name : qtChoices) {
            if (qstrcmp(varName, name) == 0)
                return true;
        }
    }
    return real && real(varName, value);
}
