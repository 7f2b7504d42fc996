#pragma once

#include <QString>

namespace recording {

// Names the station gives files may hold characters that the file systems
// of memory sticks refuse: FAT and exFAT take none of "*:<>?\| in a name,
// and FAT drops a dot at a name's end. A copy for hand-over stores each of
// them as its full-width twin from the Unicode block "Halfwidth and
// Fullwidth Forms" (U+FF01-U+FF5E: '?' -> '？', ':' -> '：', ...), and a
// closing dot as '．'. The names read the same to a person, every file
// system stores them, and the rule is undone character by character. The
// station never makes these full-width characters itself, and the journal
// in the copy keeps every name as it was typed.
QString storableName(const QString &name);
// The name as the station wrote it, from its stored form.
QString originalName(const QString &stored);
// storableName for each component of a relative path.
QString storablePath(const QString &relativePath);

// True when `name` holds a character FAT or exFAT refuse.
bool refusedOnFat(const QString &name);

} // namespace recording
