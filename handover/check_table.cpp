// The check as the hand-over program prints it (--check): a table of rows
// and a last line that sums them up.
#include "handover/shift_check.h"

#include "handover/noticed_rows.h"
#include "handover/restorable_answers.h"

namespace recording {

namespace {

// What the table's first column calls the row.
QString rowTitle(const CheckRow &row)
{
    // There is no default, so a compiler that checks enum switches can point here when a kind is
    // added. Until it has a case of its own, such a row gets its report line as title, like an
    // Answer.
    switch (row.kind) {
    case CheckRow::Shift:
        return QStringLiteral("Запись смены");
    case CheckRow::ExtraFile:
        return QStringLiteral("(нет строки)");
    case CheckRow::Journal:
        return QStringLiteral("Журнал смены");
    case CheckRow::Restored:
        return restoredRowTitle(row);
    case CheckRow::UnrecordedVoice:
        return unrecordedVoiceTitle(row);
    case CheckRow::Answer:
        break;
    }
    return row.reportLine;
}

// The first state that fits ends the function, so the order of the tests matters: an interrupted
// check or a shift still being recorded is told before the rows are counted at all.
QString summaryLine(const ShiftCheck &check)
{
    if (check.cancelled)
        return QStringLiteral("Проверка прервана.");
    if (check.stillRecording)
        return QStringLiteral("Итог: смена ещё записывается, станция открыта. Сдавать её можно "
                              "после конца смены.");
    const int listen = check.toListen();
    if (check.allOk() && listen == 0)
        return QStringLiteral("Итог: все записи смены в порядке.");
    // Rows can all be ok and still hold something to listen to, so this case is kept apart from
    // the plain "в порядке" above.
    if (check.allOk())
        return QStringLiteral("Итог: неисправностей нет, но строк, которые надо прослушать: %1 из "
                              "%2.")
            .arg(listen)
            .arg(check.rows.size());
    int bad = 0;
    for (const CheckRow &row : check.rows)
        bad += !row.ok();
    QString line =
        QStringLiteral("Итог: строк с замечаниями: %1 из %2").arg(bad).arg(check.rows.size());
    // With 2 bad rows of 40 and 3 to listen to, the line reads "строк с замечаниями: 2 из 40; ещё
    // строк, которые надо прослушать: 3."
    if (listen > 0)
        line += QStringLiteral("; ещё строк, которые надо прослушать: %1").arg(listen);
    return line + QLatin1Char('.');
}

} // namespace

// Problems come first and the places to listen to after them; "OK" is left for a row that is ok
// and has neither.
QString verdict(const CheckRow &row)
{
    const QString listen = row.listenTo.isEmpty() ? QString()
                                                  : QStringLiteral("прослушать: ") +
                                                        row.listenTo.join(QStringLiteral("; "));
    if (!row.ok())
        return row.problems.join(QStringLiteral("; ")) +
               (listen.isEmpty() ? QString() : QStringLiteral("; ") + listen);
    return listen.isEmpty() ? QStringLiteral("OK") : listen;
}

QString checkTable(const ShiftCheck &check)
{
    QStringList out;
    out << QStringLiteral(
        "Строка отчёта\tФайл\tДлина записи\tПо отчёту\tТишина\tSHA-256\tОтметки\tИтог");
    for (const CheckRow &row : check.rows) {
        QStringList cells;
        // The cells keep the order of the heading's eight columns, so a new column must be added
        // in both places. A negative length means there is none and prints a dash, while 0 still
        // prints as a time.
        cells << rowTitle(row) << row.file
              << (row.decodedSeconds >= 0 ? clockSpan(row.decodedSeconds) : QStringLiteral("—"))
              << (row.expectedSeconds >= 0 ? clockSpan(row.expectedSeconds) : QStringLiteral("—"))
              << (row.silences.isEmpty() ? QStringLiteral("—") : row.silences)
              << (row.sha256.isEmpty() ? QStringLiteral("—") : row.sha256)
              << (row.notes.isEmpty() ? QStringLiteral("—") : row.notes.join(QStringLiteral("; ")))
              << verdict(row);
        out << cells.join(QLatin1Char('\t'));
    }
    out << summaryLine(check);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace recording
