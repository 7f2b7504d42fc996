#include "support/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <unistd.h>

namespace testsupport {

namespace {

QtMessageHandler g_nextHandler = nullptr;

// The offscreen platform says this for every message box it sizes; dozens
// of such lines a test hide the one line that says what failed.
void dropPlatformNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg &&
        message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    if (g_nextHandler)
        g_nextHandler(type, context, message);
}

} // namespace

ModalAnswerer::ModalAnswerer()
{
    // Put in front of whatever handles messages now (QtTest's log, once a
    // test runs), and only once.
    static const bool quiet = [] {
        g_nextHandler = qInstallMessageHandler(dropPlatformNoise);
        return true;
    }();
    Q_UNUSED(quiet);
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

void ModalAnswerer::answer(const QString &fragment, QMessageBox::StandardButton button,
                           std::function<bool()> when)
{
    m_queue.append({fragment, button, std::move(when)});
}

void ModalAnswerer::answerEvery(const QString &fragment, QMessageBox::StandardButton button,
                                std::function<bool()> when)
{
    m_queue.append({fragment, button, std::move(when), true});
}

int ModalAnswerer::pending() const
{
    int n = 0;
    for (const Expectation &e : m_queue)
        n += !e.every;
    return n;
}

QStringList ModalAnswerer::seenTexts() const
{
    QStringList texts;
    for (const Box &box : m_seen)
        texts << box.text;
    return texts;
}

int ModalAnswerer::unexpected() const
{
    int n = 0;
    for (const Box &box : m_seen)
        n += box.answer == QMessageBox::NoButton;
    return n;
}

void ModalAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    // Boxes live on the stack of the code that shows them, so a new box may
    // take an old one's address: a guarded pointer forgets a closed box.
    for (int i = m_known.size() - 1; i >= 0; --i)
        if (!m_known.at(i).box)
            m_known.removeAt(i);
    int seen = -1;
    for (const Known &known : m_known)
        if (known.box == box)
            seen = known.seen;
    if (seen < 0) {
        int match = -1;
        for (int i = 0; i < m_queue.size() && match < 0; ++i)
            if (box->text().contains(m_queue.at(i).fragment))
                match = i;
        const auto button = match < 0 ? QMessageBox::NoButton : m_queue.at(match).button;
        m_seen.append({box->windowTitle(), box->text(), box->icon(), button,
                       box->informativeText(),
                       box->defaultButton() ? box->standardButton(box->defaultButton())
                                            : QMessageBox::NoButton});
        seen = m_seen.size() - 1;
        m_known.append({box, seen});
        if (match < 0) {
            // A box nobody asked for is a fault of the station (a false
            // alarm, a question out of turn) until a test says otherwise:
            // it fails the running test, and is closed so the test goes on
            // to show what else went wrong.
            const QByteArray what = "Unexpected message box: " + box->text().toUtf8() + " (" +
                                    box->informativeText().toUtf8() + ")";
            QTest::qFail(what.constData(), __FILE__, __LINE__);
            box->reject();
            return;
        }
    }
    for (int i = 0; i < m_queue.size(); ++i) {
        const Expectation &e = m_queue.at(i);
        if (!box->text().contains(e.fragment))
            continue;
        if (e.when && !e.when())
            return;
        QAbstractButton *button = box->button(e.button);
        m_seen[seen].text = box->text();
        m_seen[seen].informative = box->informativeText();
        m_seen[seen].answer = e.button;
        if (!e.every)
            m_queue.removeAt(i);
        if (button)
            button->click();
        else
            box->reject();
        return;
    }
}

TempHome::TempHome() : m_oldHome(qgetenv("HOME")), m_hadHome(qEnvironmentVariableIsSet("HOME"))
{
    qputenv("HOME", m_dir.path().toLocal8Bit());
    // The station's own state (its tools' log) goes below the throwaway home
    // too, not into the state folder of whoever runs the tests.
    qunsetenv("XDG_STATE_HOME");
    // Likewise the one-station lock: each test's station is a station of
    // its own, and none meets a real one.
    qunsetenv("XDG_RUNTIME_DIR");
}

TempHome::~TempHome()
{
    if (m_hadHome)
        qputenv("HOME", m_oldHome);
    else
        qunsetenv("HOME");
}

EnvOverride::EnvOverride(const char *name, const QByteArray &value)
    : m_name(name), m_old(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

EnvOverride::~EnvOverride()
{
    if (m_wasSet)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

FakeMarker::FakeMarker()
{
    QFile marker(path());
    if (marker.open(QIODevice::WriteOnly))
        marker.write("SE\n");
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

namespace {

// Marks every process this test program starts, and everything they start
// (a child station of the test included, which inherits the mark rather
// than making its own): the tests run side by side, some under one HOME,
// and a test that ends "its" captures by name must never end another's.
const char kRunVariable[] = "STATION_TEST_RUN";
const bool g_runMarked = [] {
    if (!qEnvironmentVariableIsSet(kRunVariable))
        qputenv(kRunVariable, QByteArray::number(qint64(::getpid())));
    return true;
}();

} // namespace

bool processRunning(const QString &name) { return !processIds(name).isEmpty(); }

QList<int> processIds(const QString &name)
{
    QList<int> found;
    // Only processes that share this test's HOME and this test program's
    // mark count: the station's children inherit both, so other programs of
    // the same name on the machine, and other tests' programs, do not
    // disturb the answer.
    const QByteArray home = "HOME=" + qgetenv("HOME");
    const QByteArray run = QByteArray(kRunVariable) + '=' + qgetenv(kRunVariable);
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        if (QString::fromUtf8(comm.readAll()).trimmed() != name)
            continue;
        // A zombie has finished; it only waits to be reaped.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray s = stat.readAll();
            const int close = s.lastIndexOf(')');
            if (close > 0 && close + 2 < s.size() && s.at(close + 2) == 'Z')
                continue;
        }
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> variables = environ.readAll().split('\0');
        if (g_runMarked && variables.contains(home) && variables.contains(run))
            found << pid.toInt();
    }
    return found;
}

bool ClockWindow::holds(const QString &shown) const
{
    QString text = shown;
    const QTime at = QTime::fromString(text.replace(QLatin1Char('-'), QLatin1Char(':')),
                                       QStringLiteral("HH:mm:ss"));
    if (!at.isValid() || !m_after.isValid())
        return false;
    // The station's clock text drops the milliseconds.
    const QTime from(m_before.hour(), m_before.minute(), m_before.second());
    if (from <= m_after)
        return from <= at && at <= m_after;
    return at >= from || at <= m_after; // across midnight
}

bool ClockWindow::spanHolds(const ClockWindow &later, int seconds) const
{
    const auto msBetween = [](const QTime &a, const QTime &b) {
        return (a.msecsTo(b) + 86400000) % 86400000; // across midnight too
    };
    const int least = msBetween(m_after, later.m_before) / 1000 - 1;
    const int most = msBetween(m_before, later.m_after) / 1000 + 1;
    return seconds >= least && seconds <= most;
}

QString ClockWindow::describe() const
{
    return QStringLiteral("%1–%2").arg(m_before.toString(QStringLiteral("HH:mm:ss.zzz")),
                                       m_after.toString(QStringLiteral("HH:mm:ss.zzz")));
}

QString reportLineTime(const QString &line, const QString &label)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) +
                                     QStringLiteral(": (\\d\\d[:-]\\d\\d[:-]\\d\\d)( |$)"));
    return pattern.match(line).captured(1);
}

} // namespace testsupport
