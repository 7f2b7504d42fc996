#pragma once

#include <QSocketNotifier>
#include <QtGlobal>

namespace recording {

// Calls `slot`, which takes no arguments, in `context` each time `notifier`
// fires. Qt 5.15 gave the signal a QSocketDescriptor and hid the int form
// that the older Qt of the station's targets has; the slot needs neither.
template <typename Slot>
QMetaObject::Connection onActivated(QSocketNotifier *notifier, const QObject *context, Slot slot)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    return QObject::connect(notifier, &QSocketNotifier::activated, context,
                            [slot](QSocketDescriptor, QSocketNotifier::Type) { slot(); });
#else
    return QObject::connect(notifier, &QSocketNotifier::activated, context,
                            [slot](int) { slot(); });
#endif
}

} // namespace recording
