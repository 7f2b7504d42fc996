#include "app/station_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

StationLock::~StationLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString StationLock::path()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/vorarezididez.lock");
    QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    if (!QDir::isAbsolutePath(state))
        state = QFile::decodeName(qgetenv("HOME")) + QStringLiteral("/.local/state");
    return state + QStringLiteral("/vorarezididez/station.lock");
}

bool StationLock::acquire()
{
    const QString file = path();
    QDir().mkpath(QFileInfo(file).absolutePath());
    int fd;
    do {
        fd = ::open(QFile::encodeName(file).constData(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        qWarning("station lock %s: %s", qPrintable(file), strerror(errno));
        return true;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result < 0 && errno == EINTR);
    if (result != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        if (!held)
            qWarning("station lock %s: %s", qPrintable(file), strerror(errno));
        return !held;
    }
    m_fd = fd;
    return true;
}

bool StationLock::claim(QWidget *parent)
{
    if (acquire())
        return true;
    QMessageBox::warning(parent, QStringLiteral("Внимание!"),
                         QStringLiteral("Программа записи уже открыта.\n\nПерейдите в её окно: "
                                        "вторая копия программы не запускается, чтобы не "
                                        "помешать идущей записи."));
    return false;
}
