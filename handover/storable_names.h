#pragma once

#include <QString>

namespace recording {

// Names the station gives files may hold characters that the file systems
// of memory sticks refuse: FAT and exFAT take none of "*:<>?\| in a name,
// and FAT drops a dot at a name's end. A '%' is stored the same way, so
// that no manifest needs BagIt's "%25" escape, which some BagIt tools do
// not undo. A copy for hand-over stores each of
// them as its full-width twin from the Unicode block "Halfwidth and
// Fullwidth Forms" (U+FF01-U+FF5E: '?' -> '？', ':' -> '：', ...), and a
// closing dot as '．'. The names read the same to a person, every file
// system stores them, and the rule is undone character by character. The
// station never makes these full-width characters itself, and the journal
// in the copy keeps every name as it was typed.
QString storableName(const QString &name);
// The name as the station wrote it, from its stored form (a mark added by
// storedApart taken off too).
QString originalName(const QString &stored);
// storableName for each component of a relative path.
QString storablePath(const QString &relativePath);

// Sticks compare names without regard to case (exFAT and FAT fold "Б" and
// "б" into one), and some file systems compare them under Unicode
// normalisation. Two names that differ only so would land in one file or
// one folder. This gives the storable form of each relative path such that
// no two collide under that comparison: the first name of a colliding
// group (in the order given) keeps its form, each further one gets the mark
// "［N］" (full-width brackets, N = 2, 3, …) at the end of its name, before
// a file's extension: "9_б" -> "9_б［2］". The station never makes those
// brackets itself, so originalName takes the mark off again.
QStringList storedApart(const QStringList &relativePaths);
// The key two names collide under on a stick.
QString collisionKey(const QString &name);

// True when `name` holds a character FAT or exFAT refuse, or a '%'.
bool refusedOnFat(const QString &name);

} // namespace recording
