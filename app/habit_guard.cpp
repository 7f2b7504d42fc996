#include "app/habit_guard.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>

namespace {

bool isBareLetter(const QKeyEvent *key)
{
    if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
        return false;
    return !key->text().isEmpty() && key->text().at(0).isLetterOrNumber();
}

// Eats the letters and digits that QMessageBox would take as a button's
// underlined letter without Alt. Alt with the letter still answers.
class BareLetters : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        return event->type() == QEvent::KeyPress && isBareLetter(static_cast<QKeyEvent *>(event));
    }
};

// Eats every key for the first moments of a box, and bare letters always.
// The box is watched for its showing, its buttons for the keys (the focus
// is on one of them).
class KeyPause : public QObject
{
public:
    KeyPause(QMessageBox *box) : QObject(box), m_box(box) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_box && event->type() == QEvent::Show)
            m_shownAtMs = QDateTime::currentMSecsSinceEpoch();
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
            event->type() != QEvent::ShortcutOverride)
            return false;
        if (m_shownAtMs < 0 ||
            QDateTime::currentMSecsSinceEpoch() - m_shownAtMs < HabitGuard::keyPauseMs)
            return true;
        return event->type() == QEvent::KeyPress && isBareLetter(static_cast<QKeyEvent *>(event));
    }

private:
    QMessageBox *m_box;
    qint64 m_shownAtMs = -1;
};

// Eats Space, which presses a focused button when it is let go.
class SpaceProof : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        return static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space;
    }
};

} // namespace

HabitGuard::HabitGuard(std::function<QWidget *()> restingPlace, QObject *parent)
    : QObject(parent), m_restingPlace(std::move(restingPlace)), m_spaceProof(new SpaceProof(this))
{
}

void HabitGuard::takeNoSpace(QAbstractButton *resetButton)
{
    resetButton->installEventFilter(m_spaceProof);
}

void HabitGuard::guard(QAbstractButton *stopButton)
{
    stopButton->installEventFilter(this);
}

bool HabitGuard::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::FocusIn)
        return false;
    switch (static_cast<QFocusEvent *>(event)->reason()) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        return false;
    default:
        // Qt's own choice: after a box, or the window brought back.
        if (QWidget *place = m_restingPlace())
            place->setFocus(Qt::OtherFocusReason);
        return false;
    }
}

void HabitGuard::takeNoBareLetters(QMessageBox &box)
{
    // The keys reach the box through its buttons, which pass letters on.
    box.installEventFilter(new BareLetters(&box));
}

void HabitGuard::pauseKeys(QMessageBox &box)
{
    auto *pause = new KeyPause(&box);
    box.installEventFilter(pause);
    for (QAbstractButton *button : box.buttons())
        button->installEventFilter(pause);
}

bool HabitGuard::askToStop(QWidget *parent, const QString &title, const QString &question)
{
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    takeNoBareLetters(box);
    return box.exec() == QMessageBox::Yes;
}
