#pragma once

#include <QString>

namespace recording {

// A size as the desktop's file manager shows it, so that the hand-over's
// figures can be checked against what the technician sees there: Fly's
// file manager on the target counts in binary units (1 МБ = 1024 × 1024
// bytes) under the Russian short names, as Windows does, so a stick of
// 512 MiB is "512 МБ". Every size the hand-over says is in these units.
// "340 КБ", "8,7 МБ", "535 МБ", "1,5 ГБ".
QString sizeText(qint64 bytes);

// The figures of a copy, counted the same way wherever they are said: the
// files of the shift in the copy (its data/ folder: the report, the
// journal and the recordings) and their bytes. "файлов смены 7, 8,7 МБ".
QString copyFigures(int files, qint64 bytes);

} // namespace recording
