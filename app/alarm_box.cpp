#include "app/alarm_box.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>

namespace {

// Wide and low: it fits between the shift clock and the countdown, or
// below them, on a 1024×768 screen with a panel (about 180 px of room), and
// five lines of text show before the rest scrolls.
constexpr int kWidth = 700;
constexpr int kHeight = 176;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool isTyped(const QKeyEvent *key)
{
    if (key->key() == Qt::Key_Backspace)
        return true;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    return !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                          [](QChar c) { return c.isPrint(); });
}

bool closesBox(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

} // namespace

AlarmBox::AlarmBox(QWidget *window, QWidget *typingInto)
    : QMessageBox(QMessageBox::Warning, QStringLiteral("Внимание!"), QString(), QMessageBox::Ok,
                  window),
      m_typingInto(typingInto)
{
    // Plain text: details quote paths, which must show as they are.
    setTextFormat(Qt::PlainText);
    m_shown = new QLabel(this);
    m_shown->setObjectName(QStringLiteral("alarm_text"));
    m_shown->setTextFormat(Qt::PlainText);
    m_shown->setWordWrap(true);
    m_shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("alarm_scroll"));
    m_scroll->setWidget(m_shown);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QScreen *on = window ? QGuiApplication::screenAt(window->geometry().center()) : nullptr;
    const QRect screen = (on ? on : QGuiApplication::primaryScreen())->availableGeometry();
    m_size = QSize(qMin(kWidth, screen.width() - 40), qMin(kHeight, screen.height() / 2));

    setFixedSize(m_size);
    installEventFilter(this);
    for (QAbstractButton *button : buttons())
        button->installEventFilter(this);
}

void AlarmBox::say(const QString &text, const QString &detail)
{
    setText(text);
    setInformativeText(detail);
    m_shown->setText(detail.isEmpty() ? text : text + QStringLiteral("\n\n") + detail);
    keepShape();
}

void AlarmBox::keepShape()
{
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto *label = findChild<QLabel *>(QLatin1String(name)))
            label->hide();
    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (grid && grid->indexOf(m_scroll) < 0)
        grid->addWidget(m_scroll, 0, 1, 2, 1);
    if (size() != m_size)
        setFixedSize(m_size);
}

void AlarmBox::showEvent(QShowEvent *event)
{
    QMessageBox::showEvent(event);
    keepShape();
    m_shownAtMs = nowMs();
}

void AlarmBox::resizeEvent(QResizeEvent *event)
{
    QMessageBox::resizeEvent(event);
    if (size() != m_size)
        setFixedSize(m_size);
}

bool AlarmBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        return takeKey(static_cast<QKeyEvent *>(event));
    return QMessageBox::eventFilter(watched, event);
}

bool AlarmBox::takeKey(QKeyEvent *key)
{
    if (isTyped(key)) {
        // Meant for the field, not the box: it goes on there, so that a name
        // typed on while the box came loses no letter.
        auto *field = qobject_cast<QLineEdit *>(m_typingInto.data());
        if (field && field->isEnabled() && !field->isReadOnly()) {
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(),
                           key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(field, &copy);
        }
        return true;
    }
    if (closesBox(key))
        return m_shownAtMs < 0 || nowMs() - m_shownAtMs < keyGraceMs;
    return false;
}
