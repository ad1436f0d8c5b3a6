#pragma once

// A row bound to one stored object of a PeltoNotifyList. GUI thread only.

#include "peltowidgets/MenuOption.h"

#include <QtGlobal>

#include <functional>

class PeltoDBObject;

class ListMember : public MenuOption
{
public:
    ListMember(const QString &text, int margin);
    ~ListMember() override;

    // Refreshes the row from its (changed) object and sets cachedWidth to 0;
    // true when the list must be sorted again.
    virtual bool update(PeltoDBObject *object) = 0;

    PeltoDBObject *object = nullptr; // not owned
    int lineSpacing = 4;

    // The rows' clock: whole seconds since the epoch, the application
    // clock's (the server's time; the machine's without a session). Tests
    // replace it.
    static std::function<qint64()> clockSeconds;
    // The machine's clock (currentUnixTime()), for times this device took
    // itself and that never meet the server's, as when a friend was found.
    // Tests replace it.
    static std::function<qint64()> localClockSeconds;
};
