#include "app/alarm_board.h"

#include "listening/watch_scale.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>
#include <limits>

void setPlainInformativeText(QMessageBox &box, const QString &text)
{
    if (text.isEmpty() && box.informativeText().isEmpty())
        return;
    box.setInformativeText(text);
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

AlarmBoard::AlarmBoard(QWidget *window)
    : m_window(window), m_repeatMs(qRound(defaultRepeatMs * recording::watchScale()))
{
    m_clock.start();
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &AlarmBoard::showRaised);
    qApp->installEventFilter(this);
}

bool AlarmBoard::eventFilter(QObject *watched, QEvent *event)
{
    // Only what the program does: a window manager hiding the whole window
    // closes no question.
    if ((event->type() != QEvent::Show && event->type() != QEvent::Hide) ||
        event->spontaneous())
        return false;
    auto *box = qobject_cast<QDialog *>(watched);
    if (!box || box == m_box || !m_window || !box->parentWidget() ||
        box->parentWidget()->window() != m_window)
        return false;
    m_others.removeAll(QPointer<QWidget>(box));
    if (event->type() == QEvent::Show) {
        m_others.append(box);
        // The Show comes before the box is on screen: the alarm goes first.
        stepAside();
        m_next.stop();
    } else {
        // Once the box has gone: its caller may open the next one at once.
        // What waited for the operator's answer comes first, then the alarms.
        QTimer::singleShot(0, this, [this] {
            tellWaiting();
            schedule();
        });
    }
    showTrace();
    return false;
}

bool AlarmBoard::otherBoxOpen()
{
    m_others.removeAll(QPointer<QWidget>());
    return !m_others.isEmpty();
}

bool AlarmBoard::waiting()
{
    return otherBoxOpen() || m_holds > 0;
}

void AlarmBoard::whenNoBoxOpen(std::function<void()> tell)
{
    m_tells.append(std::move(tell));
    tellWaiting();
}

void AlarmBoard::tellWaiting()
{
    // One at a time: a tell returns once its boxes are read, and one that
    // comes meanwhile waits for it.
    if (m_telling)
        return;
    m_telling = true;
    while (!m_tells.isEmpty() && !otherBoxOpen()) {
        const std::function<void()> tell = m_tells.takeFirst();
        tell();
    }
    m_telling = false;
}

void AlarmBoard::stepAside()
{
    if (!m_box)
        return;
    m_steppingAside = true;
    m_box->done(QMessageBox::Ok);
    m_steppingAside = false;
    // Stepped aside unread: it comes back at once afterwards.
    m_lastBoxKeys.clear();
    m_closedAt = -1;
}

int AlarmBoard::indexOf(const QVector<Alarm> &alarms, const QString &key)
{
    for (int i = 0; i < alarms.size(); ++i)
        if (alarms.at(i).key == key)
            return i;
    return -1;
}

bool AlarmBoard::isRaised(const QString &key) const
{
    return indexOf(m_raised, key) >= 0;
}

void AlarmBoard::raise(const QString &key, const QString &text, const QString &detail,
                       int gather)
{
    const int at = indexOf(m_raised, key);
    if (at >= 0 && m_raised.at(at).text == text && m_raised.at(at).detail == detail)
        return;
    if (at >= 0) {
        m_raised[at].text = text;
        m_raised[at].detail = detail;
    } else {
        m_raised.append({key, text, detail, m_clock.elapsed(), gather});
        showTrace();
    }
    if (!m_box || m_inBox.value(0).asks()) {
        schedule();
        return;
    }
    // Whoever reads the open box learns of this one too.
    const int shown = indexOf(m_inBox, key);
    if (shown >= 0)
        m_inBox[shown] = m_raised.at(indexOf(m_raised, key));
    else
        m_inBox.append(m_raised.at(indexOf(m_raised, key)));
    fillBox();
}

void AlarmBoard::remind(const QString &key, const QString &text, const QString &detail)
{
    if (isRaised(key))
        return;
    Alarm notice{key, text, detail, m_clock.elapsed(), gatherMs};
    notice.notice = true;
    m_raised.append(notice);
    if (!m_box || m_inBox.value(0).asks()) {
        schedule();
        return;
    }
    m_inBox.append(notice);
    fillBox();
}

void AlarmBoard::ask(const QString &key, const QString &text, const QString &detail,
                     const QString &yes, const QString &no, std::function<void()> onYes)
{
    if (isRaised(key))
        return;
    Alarm notice{key, text, detail, m_clock.elapsed(), gatherMs};
    notice.notice = true;
    notice.yes = yes;
    notice.no = no;
    notice.onYes = std::move(onYes);
    m_raised.append(notice);
    schedule();
}

void AlarmBoard::clear(const QString &key)
{
    const int at = indexOf(m_raised, key);
    if (at < 0)
        return;
    m_raised.remove(at);
    // A fault that ends and begins again is news: it comes at once, not
    // after the pause meant for one the operator has just read about.
    m_lastBoxKeys.removeAll(key);
    schedule();
    showTrace();
}

void AlarmBoard::forget(const QString &recording)
{
    const QString prefix = recording + QLatin1Char('-');
    const auto about = [&prefix](const Alarm &alarm) { return alarm.key.startsWith(prefix); };
    QStringList keys;
    for (const Alarm &alarm : m_raised)
        if (about(alarm))
            keys << alarm.key;
    for (const QString &key : keys)
        clear(key);
    const int before = m_inBox.size();
    m_inBox.erase(std::remove_if(m_inBox.begin(), m_inBox.end(), about), m_inBox.end());
    if (!m_box || m_inBox.size() == before)
        return;
    if (m_inBox.isEmpty())
        m_box->done(QMessageBox::Ok);
    else
        fillBox();
}

AlarmBoard::Hold::Hold(AlarmBoard &board) : m_board(board)
{
    if (m_board.m_holds++ == 0)
        m_board.stepAside();
    m_board.showTrace();
}

AlarmBoard::Hold::~Hold()
{
    if (--m_board.m_holds == 0)
        m_board.schedule();
    m_board.showTrace();
}

void AlarmBoard::schedule()
{
    if (m_box || m_raised.isEmpty() || waiting()) {
        m_next.stop();
        return;
    }
    // A fault the operator has just read about comes back after the repeat
    // interval; one the last box did not name, at once.
    const qint64 now = m_clock.elapsed();
    qint64 due = std::numeric_limits<qint64>::max();
    for (const Alarm &alarm : m_raised) {
        const bool read = m_closedAt >= 0 && m_lastBoxKeys.contains(alarm.key);
        due = qMin(due, read ? m_closedAt + m_repeatMs : alarm.raisedAt + alarm.gather);
    }
    m_next.start(int(qBound<qint64>(0, due - now, std::numeric_limits<int>::max())));
}

void AlarmBoard::showRaised()
{
    if (m_box || m_raised.isEmpty() || waiting())
        return;
    // The faults and plain notices together; a notice that asks has its
    // own buttons and so a box of its own, once they are read.
    m_inBox.clear();
    for (const Alarm &alarm : qAsConst(m_raised))
        if (!alarm.asks())
            m_inBox << alarm;
    if (m_inBox.isEmpty())
        m_inBox << m_raised.first();
    // Shown, not run: the clocks and the watches go on meanwhile, and may
    // add to it. Modal like every box of the station. It comes unasked,
    // often while the operator is typing a name: what is typed on goes to
    // the name, not to the box.
    auto *box = new AlarmBox(m_window, QApplication::focusWidget());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QDialog::finished, this, &AlarmBoard::closed);
    m_box = box;
    fillBox();
    box->show();
}

void AlarmBoard::fillBox()
{
    // Alarms with the same text share it, and list their details under it.
    QVector<AlarmBox::Told> told;
    for (const Alarm &alarm : qAsConst(m_inBox)) {
        auto same = std::find_if(told.begin(), told.end(), [&](const AlarmBox::Told &one) {
            return one.text == alarm.text;
        });
        if (same == told.end())
            same = told.insert(told.end(), {alarm.text, {}});
        if (!alarm.detail.isEmpty())
            same->details << alarm.detail;
    }
    const bool onlyNotices = std::all_of(m_inBox.cbegin(), m_inBox.cend(),
                                         [](const Alarm &alarm) { return alarm.notice; });
    m_box->setIcon(onlyNotices ? QMessageBox::Information : QMessageBox::Warning);
    if (m_inBox.first().asks())
        m_box->offer(m_inBox.first().yes, m_inBox.first().no);
    m_box->say(told);
}

void AlarmBoard::showTrace()
{
    if (!m_window)
        return;
    if (m_title.isEmpty())
        m_title = m_window->windowTitle();
    bool shift = false;
    bool answer = false;
    bool fault = false;
    bool unread = false;
    for (const Alarm &alarm : m_raised) {
        if (alarm.notice)
            continue;
        fault = true;
        unread = unread || !m_lastBoxKeys.contains(alarm.key);
        shift = shift || alarm.key.startsWith(QLatin1String("shift-"));
        answer = answer || alarm.key.startsWith(QLatin1String("answer-"));
    }
    QString trace;
    if (shift && answer)
        trace = QStringLiteral(" — ВНИМАНИЕ: неполадка записи смены и ответа");
    else if (shift)
        trace = QStringLiteral(" — ВНИМАНИЕ: неполадка записи смены");
    else if (answer)
        trace = QStringLiteral(" — ВНИМАНИЕ: неполадка записи ответа");
    else if (fault)
        trace = QStringLiteral(" — ВНИМАНИЕ: неполадка записи");
    // Its box waits for the operator's question or message to close: the
    // title is all that tells her meanwhile.
    if (fault && unread && !m_box && waiting())
        trace += QStringLiteral("; сообщение о ней ждёт, пока открыто другое окно");
    m_window->setWindowTitle(m_title + trace);
}

void AlarmBoard::closed(int result)
{
    // Answered, not stepped aside: Yes is acted on once the box has gone.
    if (!m_steppingAside && result == QMessageBox::Yes && m_inBox.value(0).asks() &&
        m_inBox.first().onYes)
        QTimer::singleShot(0, this, m_inBox.first().onYes);
    m_lastBoxKeys.clear();
    for (const Alarm &alarm : m_inBox) {
        m_lastBoxKeys << alarm.key;
        // A notice is told once: read, it is done with (not when its box
        // only stepped aside for one of the station's own).
        const int at = indexOf(m_raised, alarm.key);
        if (alarm.notice && !m_steppingAside && at >= 0)
            m_raised.remove(at);
    }
    m_inBox.clear();
    m_closedAt = m_clock.elapsed();
    m_box = nullptr;
    schedule();
    showTrace();
}
