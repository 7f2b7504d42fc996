#pragma once

// A test program started again as a child (a station of its own) tells the
// test that started it how its steps went, in words on its standard output.

#include <QByteArray>

class QProcess;

namespace testsupport {

// In the child: when `ok` is false, or one of QtTest's checks in the steps
// so far has failed, says "CHILD FAILED: <step>" and ends the child. (With
// no test function to leave, a failed check in a child only marks the run
// failed and goes on; this is where it is noticed.)
void childCheck(bool ok, const char *step);
inline void childCheck(const char *step) { childCheck(true, step); }

// In the test: reads what `child` says until it has said `word`. False when
// it failed, ended or stopped talking first; what it said is then logged.
bool waitForChildWord(QProcess &child, const QByteArray &word);

} // namespace testsupport
