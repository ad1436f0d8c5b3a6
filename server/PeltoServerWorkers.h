#pragma once
// A fixed set of threads that run what is posted to it, as
// boost::asio::thread_pool does, but with threads that carry a name of ours
// (every thread of ours is named with the Pelto prefix; THREADS.md).
//
// Threads: made, joined and destroyed by one owner's thread; executor() and
// posts to it from any thread.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>
#include <vector>

class PeltoServerWorkers {
public:
    using Executor = boost::asio::io_context::executor_type;

    // threadName: at most 15 characters.
    PeltoServerWorkers(unsigned count, const char *threadName);
    // Joins.
    ~PeltoServerWorkers();

    PeltoServerWorkers(const PeltoServerWorkers &) = delete;
    PeltoServerWorkers &operator=(const PeltoServerWorkers &) = delete;

    Executor executor() { return context.get_executor(); }

    // Runs what was posted and is still to run, then ends the threads.
    void join();

private:
    boost::asio::io_context context;
    boost::asio::executor_work_guard<Executor> work;
    std::vector<std::thread> threads;
};
