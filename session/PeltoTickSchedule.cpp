/*
 * Spaces out message checks by the age of the last activity, and tests for the idle logout without
 * using that state.
 */
#include "session/PeltoTickSchedule.h"

bool PeltoTickSchedule::tick(unsigned secondsSinceActivity)
{
    if (secondsSinceActivity == CheckRunning)
        return false;
    if (secondsSinceActivity <= 9) {
        counter = 0;
        period = 3;
        return true;
    }
    ++counter;
    if (counter < period)
        return false;
    counter = 0;
    if (secondsSinceActivity <= 30) {
        period = 3;
    } else {
        // The fraction is dropped: 3, 4, 6, 9, 13, 19, 28, then capped at 30.
        const unsigned grown = unsigned(float(period) * 1.5f);
        period = grown > LongestPeriod ? LongestPeriod : grown;
    }
    return true;
}

void PeltoTickSchedule::convoOpened(unsigned secondsSinceActivity)
{
    if (secondsSinceActivity <= 9)
        period = 1;
    else if (period > 5)
        period = 5;
}

void PeltoTickSchedule::reset()
{
    // The next quiet tick counts to 31, past the period of 30.
    counter = LongestPeriod;
    period = LongestPeriod;
}

bool PeltoTickSchedule::idleLogoutDue(qint64 idleSeconds, int interval, bool blocked)
{
    return interval != 0 && !blocked && idleSeconds > qint64(interval);
}
