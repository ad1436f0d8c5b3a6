#ifndef PELTOCLOCKLINK_H
#define PELTOCLOCKLINK_H

#include <QtGlobal>

class PeltoAppClockWorker;

// The application clock of the logged-in session as the stored objects see
// it. The session sets it after login and clears it before the clock goes
// away; without a clock the time reads as -1.
//
// Threads: set by the login and the closing thread; read by any (rows,
// openings, the cleaner, requests, the console). The pointer is atomic;
// currentTime and stampTime count their reads, and a change waits for those
// under way, so none reads a clock after it was unset. clock() hands out the pointer
// itself: only session work that the close waits for may keep it.
class PeltoClockLink
{
public:
    static void setClock(PeltoAppClockWorker *worker);
    static PeltoAppClockWorker *clock();
    // The clock's current time in Unix seconds, or -1 without a clock.
    static qint64 currentTime();
    // The second a message written now is stamped in: the clock's (the
    // server's time), or the wall clock's while there is no clock.
    static qint64 stampTime();

private:
    PeltoClockLink() = delete;
};

#endif
