#pragma once
// Lets a round's threads start their work together without spinning: each
// arrives and sleeps until the last one has arrived. A spin with yield() in
// its place takes the cores the threads still being made need, which on a
// busy machine (or under ThreadSanitizer) stretches every round.

#include <condition_variable>
#include <mutex>

class ThreadStartGate
{
public:
    explicit ThreadStartGate(int threads) : expected(threads) {}

    // Called by each thread once; returns when all have called it.
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (++arrived == expected) {
            lock.unlock();
            opened.notify_all();
            return;
        }
        opened.wait(lock, [this] { return arrived >= expected; });
    }

private:
    const int expected;
    int arrived = 0;   // under mutex
    std::mutex mutex;
    std::condition_variable opened;
};
