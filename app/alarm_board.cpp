#include "app/alarm_board.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>

#include <limits>

void setPlainInformativeText(QMessageBox &box, const QString &text)
{
    if (text.isEmpty() && box.informativeText().isEmpty())
        return;
    box.setInformativeText(text);
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

AlarmBoard::AlarmBoard(QWidget *window) : m_window(window)
{
    m_clock.start();
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &AlarmBoard::showRaised);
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
    }
    if (!m_box) {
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
}

void AlarmBoard::schedule()
{
    if (m_box || m_raised.isEmpty()) {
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
    if (m_box || m_raised.isEmpty())
        return;
    m_inBox = m_raised;
    // Shown, not run: the clocks and the watches go on meanwhile, and may
    // add to it. Modal like every box of the station.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Внимание!"), QString(),
                                QMessageBox::Ok, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // Plain text: details quote paths, which must show as they are.
    box->setTextFormat(Qt::PlainText);
    connect(box, &QDialog::finished, this, &AlarmBoard::closed);
    m_box = box;
    fillBox();
    // The box comes unasked, often while the operator is typing a name: the
    // keys already on their way must not close it unread.
    box->installEventFilter(this);
    for (QAbstractButton *button : box->buttons())
        button->installEventFilter(this);
    m_shownAt = m_clock.elapsed();
    box->show();
}

bool AlarmBoard::eventFilter(QObject *, QEvent *event)
{
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    return key && m_clock.elapsed() - m_shownAt < keyGraceMs;
}

void AlarmBoard::fillBox()
{
    QStringList texts;
    for (const Alarm &alarm : m_inBox)
        if (!texts.contains(alarm.text))
            texts << alarm.text;
    QStringList details;
    for (const QString &text : texts)
        for (const Alarm &alarm : m_inBox)
            if (alarm.text == text && !alarm.detail.isEmpty())
                details << alarm.detail;
    m_box->setText(texts.join(QStringLiteral("\n\n")));
    setPlainInformativeText(*m_box, details.join(QStringLiteral("\n\n")));
}

void AlarmBoard::closed()
{
    m_lastBoxKeys.clear();
    for (const Alarm &alarm : m_inBox)
        m_lastBoxKeys << alarm.key;
    m_inBox.clear();
    m_closedAt = m_clock.elapsed();
    m_box = nullptr;
    schedule();
}
