#include "app/alarm_box.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTextEdit>

#include <algorithm>

namespace {

// Wide and low: on a 1024×768 screen with a 40-px panel it fits, frame and
// all, above the shift clock (about 250 px of room there), and shows what
// happened in each fault it names without scrolling.
constexpr int kWidth = 760;
constexpr int kHeight = 216;

const QString kRestInDetails = QStringLiteral("Остальное — под кнопкой «Показать подробности».");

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

// One piece of what the box shows: which sentence it belongs to, how much
// it matters (0 first), and whether it goes on the line before it.
struct Piece {
    int told;
    int rank;
    QString text;
    bool goesOn = false;
};

// Where the first sentence of `paragraph` ends, or -1 when it is all one.
int firstSentenceEnd(const QString &paragraph)
{
    static const QRegularExpression end(QStringLiteral("[.!?] "));
    const QRegularExpressionMatch found = end.match(paragraph);
    return found.hasMatch() ? found.capturedStart() + 1 : -1;
}

// The pieces of `told` in the order they show: the recordings' first lines,
// what happened (the first sentence), what to do (the rest of the
// sentence's paragraphs), the rest of the details.
QVector<Piece> piecesOf(const QVector<AlarmBox::Told> &told)
{
    QVector<Piece> pieces;
    for (int t = 0; t < told.size(); ++t) {
        // The recordings on one line, as far as it goes.
        for (const QString &detail : told.at(t).details)
            pieces.append({t, 0, detail.section(QLatin1Char('\n'), 0, 0),
                           detail != told.at(t).details.first()});
        const QStringList paragraphs = told.at(t).text.split(QStringLiteral("\n\n"));
        const int cut = firstSentenceEnd(paragraphs.first());
        pieces.append({t, 0, cut < 0 ? paragraphs.first() : paragraphs.first().left(cut)});
        if (cut >= 0)
            pieces.append({t, 1, paragraphs.first().mid(cut + 1), true});
        for (const QString &paragraph : paragraphs.mid(1))
            pieces.append({t, 1, paragraph});
        for (const QString &detail : told.at(t).details) {
            const QStringList lines = detail.split(QLatin1Char('\n')).mid(1);
            for (const QString &line : lines)
                pieces.append({t, 2, line});
        }
    }
    return pieces;
}

QString joined(const QVector<Piece> &pieces, const QVector<bool> &taken, bool restLeft)
{
    QString text;
    int told = -1;
    for (int i = 0; i < pieces.size(); ++i) {
        if (!taken.at(i))
            continue;
        if (!text.isEmpty())
            text += pieces.at(i).told != told ? QStringLiteral("\n\n")
                    : pieces.at(i).goesOn     ? QStringLiteral(" ")
                                              : QStringLiteral("\n");
        told = pieces.at(i).told;
        text += pieces.at(i).text;
    }
    if (restLeft)
        text += QStringLiteral("\n") + kRestInDetails;
    return text;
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
    // It shows what fits; the rest is in the details.
    m_shown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);

    QScreen *on = window ? QGuiApplication::screenAt(window->geometry().center()) : nullptr;
    m_size = sizeFor((on ? on : QGuiApplication::primaryScreen())->availableGeometry());
    setFixedSize(m_size);
    installEventFilter(this);
    guardButtons();
}

QSize AlarmBox::sizeFor(const QRect &available)
{
    return QSize(qMin(kWidth, available.width() - 40), qMin(kHeight, available.height() / 2));
}

void AlarmBox::guardButtons()
{
    for (QAbstractButton *button : buttons())
        button->installEventFilter(this);
}

void AlarmBox::say(const QVector<Told> &told)
{
    m_told = told;
    QStringList texts;
    QStringList details;
    QStringList full;
    for (const Told &one : told) {
        texts << one.text;
        details << one.details;
        full << QStringList(one.text) + one.details;
    }
    setText(texts.join(QStringLiteral("\n\n")));
    setInformativeText(details.join(QStringLiteral("\n\n")));
    setDetailedText(full.join(QStringLiteral("\n\n")));
    guardButtons();
    keepShape();
}

void AlarmBox::offer(const QString &yes, const QString &no)
{
    if (button(QMessageBox::Yes))
        return;
    setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    button(QMessageBox::Yes)->setText(yes);
    button(QMessageBox::No)->setText(no);
    // A habit's Enter or Escape chooses what changes nothing.
    setDefaultButton(QMessageBox::No);
    setEscapeButton(QMessageBox::No);
    guardButtons();
}

QString AlarmBox::shownText() const
{
    return m_shown->text();
}

bool AlarmBox::detailsOpen() const
{
    const auto *details = findChild<QTextEdit *>();
    return details && details->isVisible();
}

void AlarmBox::keepShape()
{
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto *label = findChild<QLabel *>(QLatin1String(name)))
            label->hide();
    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (grid && grid->indexOf(m_shown) < 0) {
        grid->addWidget(m_shown, 0, 1, 2, 1);
        grid->setColumnStretch(1, 1);
    }
    if (!detailsOpen() && size() != m_size)
        setFixedSize(m_size);
    if (layout())
        layout()->activate();
    fitShown();
}

void AlarmBox::fitShown()
{
    const QVector<Piece> pieces = piecesOf(m_told);
    const int width = qMax(100, m_shown->width());
    const int height = m_shown->height() > 0 ? m_shown->height() : m_size.height() / 2;
    const QFontMetrics metrics(m_shown->font());
    const auto fits = [&](const QString &text) {
        return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text)
                   .height() <= height;
    };
    QVector<Piece> shortened = pieces;
    for (Piece &piece : shortened)
        if (piece.rank == 2 && piece.text.contains(QLatin1Char('/')))
            piece.text = metrics.elidedText(piece.text, Qt::ElideMiddle, width);
    // Everything, if it fits; else by rank, as much as fits with the word
    // on where the rest is.
    QVector<bool> taken(pieces.size(), true);
    if (!fits(joined(shortened, taken, false))) {
        taken.fill(false);
        for (int rank = 0; rank <= 2; ++rank)
            for (int i = 0; i < shortened.size(); ++i) {
                if (shortened.at(i).rank != rank)
                    continue;
                taken[i] = true;
                // What happened always shows, whatever else must go.
                if (rank > 0 && !fits(joined(shortened, taken, true)))
                    taken[i] = false;
            }
    }
    const bool restLeft = taken.contains(false);
    m_shown->setText(joined(shortened, taken, restLeft));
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
    if (!detailsOpen() && size() != m_size)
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
