#include "peltowidgets/ListMember.h"

#include "app/PeltoAppClock.h"
#include "db/PeltoClockLink.h"

// The rows set server times (a conversation's last message, a message's
// date) against it: the application clock, or the machine's without a session.
std::function<qint64()> ListMember::clockSeconds = [] { return PeltoClockLink::stampTime(); };

ListMember::ListMember(const QString &text, int margin)
    : MenuOption(text, margin)
{
}

ListMember::~ListMember() = default;
