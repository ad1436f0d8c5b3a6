/*
 * Runs posted handlers on named threads that share one io_context; the work guard keeps run() from
 * returning while nothing is queued, until join() drops it.
 */
#include "server/PeltoServerWorkers.h"

#include <pthread.h>

PeltoServerWorkers::PeltoServerWorkers(unsigned count, const char *threadName)
    : context(static_cast<int>(count)), work(context.get_executor())
{
    threads.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        threads.emplace_back([this, threadName] {
            pthread_setname_np(pthread_self(), threadName);
            context.run();
        });
    }
}

PeltoServerWorkers::~PeltoServerWorkers()
{
    join();
}

void PeltoServerWorkers::join()
{
    // Without the guard, run() returns once nothing posted is left.
    work.reset();
    for (std::thread &thread : threads) {
        // The destructor calls join() again, so threads already joined are skipped.
        if (thread.joinable())
            thread.join();
    }
}
