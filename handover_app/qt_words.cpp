#include "handover_app/qt_words.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace handover {

bool installQtWords(QCoreApplication &app)
{
    // Lives as long as the program: the application keeps only a pointer.
    auto *words = new QTranslator(&app);
    if (words->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::location(QLibraryInfo::TranslationsPath)) &&
        app.installTranslator(words))
        return true;
    delete words;
    return false;
}

} // namespace handover
