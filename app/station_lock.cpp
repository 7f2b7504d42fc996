#include "app/station_lock.h"

#include "records/home_folders.h"
#include "records/open_retrying.h"

#include <QFile>
#include <QMessageBox>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using recording::openRetrying;

int lockRetrying(int fd)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

StationLock::~StationLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString StationLock::folder()
{
    // The account's, whatever HOME says (records/home_folders.h).
    return recording::accountHome();
}

StationLock::State StationLock::acquire()
{
    if (m_state == State::Taken)
        return m_state;
    const QString home = folder();
    if (home.isEmpty()) {
        m_error = ENOENT;
        return m_state = State::Unavailable;
    }
    // A folder opened for reading takes an flock like any file; it needs no
    // write permission and leaves nothing on the disk.
    int fd = openRetrying(QFile::encodeName(home), O_RDONLY | O_DIRECTORY);
    int locked = fd >= 0 ? lockRetrying(fd) : -1;
    if (fd >= 0 && locked != 0 && errno != EWOULDBLOCK) {
        // NFS maps flock onto record locks, which want a file open for
        // writing: a lock file in the home folder serves there, and every
        // start on that home comes here alike.
        ::close(fd);
        fd = openRetrying(QFile::encodeName(home + QStringLiteral("/.vorarezididez.lock")),
                          O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
        locked = fd >= 0 ? lockRetrying(fd) : -1;
    }
    if (locked == 0) {
        m_fd = fd;
        return m_state = State::Taken;
    }
    m_error = errno;
    if (fd >= 0)
        ::close(fd);
    return m_state = m_error == EWOULDBLOCK ? State::Held : State::Unavailable;
}

bool StationLock::claim(QWidget *parent)
{
    switch (acquire()) {
    case State::Taken:
        return true;
    case State::Held:
        QMessageBox::warning(parent, QStringLiteral("Внимание!"),
                             QStringLiteral("Программа записи уже открыта.\n\nПерейдите в её окно: "
                                            "вторая копия программы не запускается, чтобы не "
                                            "помешать идущей записи."));
        return false;
    case State::Unavailable:
        break;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Внимание!"),
                    QStringLiteral("Не удалось проверить, не открыта ли программа записи "
                                   "уже. Если её окно уже открыто, закройте это окно и "
                                   "работайте в том. Сообщите об этом системному "
                                   "администратору."),
                    QMessageBox::Ok, parent);
    box.setInformativeText(
        QStringLiteral("Записи, оставшиеся от прошлого запуска, в этот раз не проверяются. "
                       "Причина: %1 (%2).")
            .arg(QString::fromLocal8Bit(strerror(m_error)), folder()));
    box.exec();
    return true;
}
