/*
 * Picks the ticks that ask for messages by counting up to a period that is short after recent
 * activity and grows while it is quiet.
 */
#include "session/PeltoPollSchedule.h"

bool PeltoPollSchedule::tick(unsigned secondsSinceActivity)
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
        // The cast drops the fraction: a period of 3 grows to 4, then 6, 9 and 13.
        const unsigned grown = unsigned(float(period) * 1.5f);
        period = grown > LongestPeriod ? LongestPeriod : grown;
    }
    return true;
}

void PeltoPollSchedule::convoOpened(unsigned secondsSinceActivity)
{
    if (secondsSinceActivity <= 9)
        period = 1;
    else if (period > 5)
        period = 5;
}

void PeltoPollSchedule::reset()
{
    counter = LongestPeriod;
    period = LongestPeriod;
}
