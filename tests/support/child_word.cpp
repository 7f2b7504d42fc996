/*
 * Carries a verdict from a child test process to its parent over standard output. A failing check
 * prints the marker and exits with status 2, and the waiting side searches for its word or that
 * marker.
 */
#include "support/child_word.h"

#include <QProcess>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace testsupport {

namespace {

const QByteArray kFailed = "CHILD FAILED: ";

} // namespace

void childCheck(bool ok, const char *step)
{
    if (ok && !QTest::currentTestFailed())
        return;
    fprintf(stdout, "%s%s\n", kFailed.constData(), step);
    // _exit flushes no stdio buffers; without this the line would be lost in a pipe.
    fflush(stdout);
    // As the station leaves: straight out, nothing of the fixture's runs.
    _exit(2);
}

bool waitForChildWord(QProcess &child, const QByteArray &word)
{
    QByteArray said;
    while (!said.contains(word) && !said.contains(kFailed) &&
           child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        // Appending lets a word split over two reads still match.
        said += child.readAll();
    }
    if (said.contains(word))
        return true;
    if (child.state() != QProcess::Running || said.contains(kFailed))
        child.waitForFinished(5000);
    said += child.readAll();
    qWarning("The child never said %s; it said: %s", word.constData(), said.constData());
    return false;
}

} // namespace testsupport
