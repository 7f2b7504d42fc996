// The hand-over window's table of a shift's check, and the line under it
// that sums the check up.
#include "handover_app/handover_window.h"

#include "handover/noticed_rows.h"
#include "listening/mp3_survey.h"

#include <QLabel>
#include <QTableWidget>

namespace handover {

namespace {

// Widest a column may start, so that the verdict stays in view at 1024
// pixels; the whole text is in each cell's tooltip.
constexpr int kWidest[HandoverWindow::ColumnCount] = {230, 300, 200, 70, 80, 240, 120};

} // namespace

// Rebuilds the whole view from `m_check`, so it has to be called again whenever that check is
// replaced.
void HandoverWindow::showCheck()
{
    // Dropping the old rows first lets the method run repeatedly, and makes table row r stand for
    // `m_check.rows[r]`, since rows are appended in the check's order.
    m_table->setRowCount(0);
    for (const recording::CheckRow &row : m_check.rows) {
        const int r = m_table->rowCount();
        m_table->insertRow(r);
        // The report's line serves for answers and for a kind not named below; the kinds that
        // follow get a title of their own.
        QString what = row.reportLine;
        if (row.kind == recording::CheckRow::Shift)
            what = QStringLiteral("Запись смены");
        else if (row.kind == recording::CheckRow::ExtraFile)
            what = QStringLiteral("(нет строки)");
        else if (row.kind == recording::CheckRow::Journal)
            what = QStringLiteral("Журнал смены");
        else if (row.kind == recording::CheckRow::UnrecordedVoice)
            what = recording::unrecordedVoiceTitle(row);
        QString result = recording::verdict(row);
        if (!row.notes.isEmpty())
            result +=
                QStringLiteral(" (") + row.notes.join(QStringLiteral("; ")) + QLatin1Char(')');
        QString cells[ColumnCount];
        cells[ColumnWhat] = what;
        cells[ColumnVerdict] = result;
        cells[ColumnFile] = row.file;
        // A negative length means unknown and leaves the cell empty, while a length of zero is
        // still shown.
        cells[ColumnLength] =
            row.decodedSeconds >= 0 ? recording::clockSpan(row.decodedSeconds) : QString();
        cells[ColumnExpected] =
            row.expectedSeconds >= 0 ? recording::clockSpan(row.expectedSeconds) : QString();
        cells[ColumnSilence] = row.silences;
        cells[ColumnSha256] = row.sha256;
        for (int c = 0; c < ColumnCount; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setToolTip(cells[c]);
            // A problem outranks a place to listen to: a row with both is red, and yellow marks
            // only rows that are otherwise in order.
            if (!row.ok())
                item->setForeground(Qt::darkRed);
            else if (!row.listenTo.isEmpty())
                item->setForeground(Qt::darkYellow);
            // The table takes ownership of the item, which is why nothing here deletes it.
            m_table->setItem(r, c, item);
        }
    }
    // Columns are fitted to their text first and then only narrowed: a first column of 500 pixels
    // is cut to 230, one of 90 stays at 90.
    m_table->resizeColumnsToContents();
    for (int c = 0; c < ColumnCount; ++c)
        m_table->setColumnWidth(c, qMin(m_table->columnWidth(c), kWidest[c]));
    // The order of the tests matters. A cancelled check may not have reached every row, and a
    // running shift is not complete, so both are told before allOk() is asked. The plain "all in
    // order" text also needs toListen() to be zero; otherwise the next branch points to the
    // highlighted rows.
    if (m_check.cancelled)
        m_status->setText(QStringLiteral("Проверка прервана."));
    else if (m_check.stillRecording)
        m_status->setText(QStringLiteral("Смена ещё записывается: станция открыта. Копию можно "
                                         "записать после конца смены."));
    else if (m_check.allOk() && m_check.toListen() == 0)
        m_status->setText(QStringLiteral("Все записи смены в порядке."));
    else if (m_check.allOk())
        m_status->setText(QStringLiteral("Неисправностей нет, но станция заметила во время записи "
                                         "то, что надо прослушать: такие строки выделены. Копию "
                                         "можно записать, они войдут в лист сдачи."));
    else
        m_status->setText(QStringLiteral("Есть замечания: они выделены в таблице. Строку можно "
                                         "прослушать с места замечания. Копию можно записать, "
                                         "замечания войдут в лист сдачи."));
}

} // namespace handover
