/*
 * Subscribes to logind's sleep signal on construction, sets the resumed flag when the signal
 * reports a wake-up, and unsubscribes on destruction.
 */
#include "mainwindow/WindowSignals.h"

#include "app/PeltoUtil.h"

namespace {
QString text(const char *latin) { return QString::fromLatin1(latin); }
}

WindowSignals::WindowSignals(const QDBusConnection &systemBus)
    : QWidget(nullptr), bus(systemBus)
{
    // The name is stored only when both steps succeed, so a non-empty registration tells the
    // destructor that there is something to disconnect.
    if (bus.isConnected()
        && bus.connect(text(Service), text(Path), text(Interface), QStringLiteral("PrepareForSleep"),
                       this, SLOT(onPrepareForSleep(bool))))
        registration = bus.name();
}

WindowSignals::~WindowSignals()
{
    if (!registration.isEmpty())
        bus.disconnect(text(Service), text(Path), text(Interface), QStringLiteral("PrepareForSleep"),
                       this, SLOT(onPrepareForSleep(bool)));
}

void WindowSignals::onPrepareForSleep(bool starting)
{
    // The signal comes with true before sleep, which is ignored here.
    if (!starting)
        PeltoUtil::resumedFromSleep = true;
}
