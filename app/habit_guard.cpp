#include "app/habit_guard.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>

namespace {

// Eats the letters and digits that QMessageBox would take as a button's
// underlined letter without Alt. Alt with the letter still answers.
class BareLetters : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
            return false;
        return !key->text().isEmpty() && key->text().at(0).isLetterOrNumber();
    }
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

bool HabitGuard::askToStop(QWidget *parent, const QString &title, const QString &question)
{
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    BareLetters letters;
    // The keys reach the box through its buttons, which pass letters on.
    box.installEventFilter(&letters);
    return box.exec() == QMessageBox::Yes;
}
