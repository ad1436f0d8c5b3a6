#pragma once

#include <QtGlobal>

// What the session tick decides: when to ask for a message check (on every
// tick while the open conversation was active in the last 9 seconds, every
// third tick within 30 seconds, and otherwise with a period that grows by
// half after each check up to 30 ticks; opening a conversation shortens the
// period), and when idle time ends the session.
//
// Threads: GUI thread only (a plain value owned by the session screen).

class PeltoTickSchedule
{
public:
    // The seconds-since-activity value that means "a check is running".
    static constexpr unsigned CheckRunning = 60000;
    static constexpr unsigned LongestPeriod = 30;

    // One tick with the seconds since the open conversation's last activity;
    // true when this tick checks for messages.
    bool tick(unsigned secondsSinceActivity);
    // A conversation was opened whose activity lies that many seconds back.
    void convoOpened(unsigned secondsSinceActivity);
    // Back to the state of a new screen: the first quiet tick checks at once.
    void reset();
    // The inactivity logout is due: an interval is set (0 = never), nothing
    // blocks it, and the idle time exceeds it.
    static bool idleLogoutDue(qint64 idleSeconds, int interval, bool blocked);

    unsigned counter = LongestPeriod;
    unsigned period = LongestPeriod;
};
