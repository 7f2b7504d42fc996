#pragma once

class QCoreApplication;

namespace handover {

// Installs Qt's own Russian words (the message boxes' "Да", "Нет", "Отмена",
// the file dialog's texts), as the station does, where the system has Qt's
// translations installed (Debian's qttranslations5-l10n). False when it has
// none: the boxes then say "Yes" and "No".
bool installQtWords(QCoreApplication &app);

} // namespace handover
