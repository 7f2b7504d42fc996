/*
 * Finds the home and state folders by two routes, one asking the environment first and falling
 * back on the password database, the other asking that database alone; nothing is cached or
 * created.
 */
#include "records/home_folders.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace recording {

namespace {

const QString kStateBelowHome = QStringLiteral("/.local/state");
const QString kStationFolder = QStringLiteral("/vorarezididez");

} // namespace

QString homeFolder()
{
    const char *home = std::getenv("HOME");
    // A HOME that is set but empty counts as unset.
    if (home && *home)
        return QFile::decodeName(home);
    return accountHome();
}

QString sessionStateFolder()
{
    // Qt 5 knows no state folder; this is where the XDG rules put it.
    const QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    // An unset or relative value fails this test and the home folder is used instead.
    if (QDir::isAbsolutePath(state))
        return state + kStationFolder;
    return homeFolder() + kStateBelowHome + kStationFolder;
}

QString accountHome()
{
    const passwd *pw = getpwuid(getuid());
    // getpwuid gives null for a user without an entry, and its buffer may be overwritten by a
    // later call, so the path is copied out here.
    return pw && pw->pw_dir && *pw->pw_dir ? QFile::decodeName(pw->pw_dir) : QString();
}

QString accountStateFolder()
{
    const QString home = accountHome();
    // An empty home must stay empty: with the suffixes added it would name a folder under the
    // root.
    return home.isEmpty() ? QString() : home + kStateBelowHome + kStationFolder;
}

} // namespace recording
