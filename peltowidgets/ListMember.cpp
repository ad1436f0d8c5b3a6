#include "peltowidgets/ListMember.h"

#include "app/PeltoAppClock.h"
#include "db/PeltoClockLink.h"

// The rows set server times (a conversation's last message, a message's
// date) against it: the application clock, or the machine's without a session.
std::function<qint64()> ListMember::clockSeconds = [] { return PeltoClockLink::stampTime(); };
// Times of this machine's own (a friend's found time) against its own clock:
// the application clock's offset would age them wrongly.
std::function<qint64()> ListMember::localClockSeconds = [] { return currentUnixTime(); };

ListMember::ListMember(const QString &text, int margin)
    : MenuOption(text, margin)
{
}

ListMember::~ListMember() = default;
