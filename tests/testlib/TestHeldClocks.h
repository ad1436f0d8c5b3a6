#ifndef TESTHELDCLOCKS_H
#define TESTHELDCLOCKS_H

// The machine's clock held and the steady clock with it, moved together: time
// passing with no clock set, for lock-outs whose end is stored on the
// machine's clock and measured on the steady one. Link pelto_util.

#include "testlib/TestSteadyClock.h"
#include "testlib/TestWallClock.h"

class TestHeldClocks
{
public:
    qint64 now() const { return wall.now(); }
    void advance(qint64 seconds)
    {
        wall.advance(seconds);
        steady.advance(seconds);
    }

    TestWallClock::Held wall;
    TestSteadyClock steady;
};

#endif
