#pragma once

#include <QObject>

#include <functional>

class QAbstractButton;
class QMessageBox;
class QString;
class QWidget;

// Keeps what an operator types or clicks by habit from ending a recording.
//
// While a recording runs, the only button that takes the keyboard in an
// answer is the one that stops it, so Qt puts the focus there whenever it
// looks for a place: after a question box, or when the window comes back to
// the front. A Space or an Enter typed into a name field that has just been
// greyed out then asked the stop question. The guard moves the focus off a
// stop button to a harmless place whenever it lands there by itself; a
// click or the Tab key still put it there, as the operator means them to.
class HabitGuard : public QObject
{
public:
    // `restingPlace` gives the widget that takes the focus instead.
    HabitGuard(std::function<QWidget *()> restingPlace, QObject *parent);
    void guard(QAbstractButton *stopButton);
    // A button that clears what was typed (a field's "Сброс") takes no
    // Space: reached by Tab from its field, the blank between two words of
    // a name typed on by habit would press it.
    void takeNoSpace(QAbstractButton *resetButton);

    // Asks a question that stops a recording: modal, titled `title`, with
    // Yes and No, No the default (Enter and Space answer No), and no
    // letter typed without Alt answers it (Qt otherwise takes a button's
    // underlined letter alone, and the "Д" of a typed name said Yes).
    // True on Yes.
    static bool askToStop(QWidget *parent, const QString &title, const QString &question);
    // No letter or digit typed without Alt closes `box` or answers it.
    static void takeNoBareLetters(QMessageBox &box);
    // For a box that comes unasked at the end of a recording, while the
    // operator may be typing the next name: for its first keyPauseMs it
    // takes no key at all, so that a Space or an Enter typed on closes it
    // unread; after that Space and Enter answer it, letters never do.
    static constexpr int keyPauseMs = 1500;
    static void pauseKeys(QMessageBox &box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<QWidget *()> m_restingPlace;
    QObject *m_spaceProof;
};
