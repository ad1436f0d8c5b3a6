// Helper program of tst_exitthreadcheck: linked with the exit check, it
// leaves one thread behind as told and returns from main once that thread
// runs under its name.
//   exitprobe joined NAME        a thread named NAME, joined before main returns
//   exitprobe std NAME MS        a std::thread named NAME that ends MS after main
//   exitprobe qthread NAME MS    a QThread named NAME ("": left unnamed)
//   exitprobe create MS          a QThread made by QThread::create, unnamed
//   exitprobe static NAME        a thread named NAME that a static's destructor
//                                stops and joins, after main
#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

QSemaphore running;

void sleepAfterStart(int ms)
{
    running.release();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Without Q_OBJECT: Qt names an unnamed one after QThread itself.
class SleepingThread : public QThread
{
public:
    explicit SleepingThread(int ms) : ms(ms) {}

protected:
    void run() override { sleepAfterStart(ms); }

private:
    const int ms;
};

std::thread namedThread(const char *name, int ms)
{
    return std::thread([name, ms] {
        pthread_setname_np(pthread_self(), name);
        sleepAfterStart(ms);
    });
}

// Ends its thread only as the process's statics go.
class JoinedByStatic
{
public:
    explicit JoinedByStatic(const char *name)
        : thread([this, name] {
            pthread_setname_np(pthread_self(), name);
            running.release();
            while (!stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        })
    {
    }
    ~JoinedByStatic()
    {
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const char *mode = argv[1];
    const int ms = std::atoi(argv[argc - 1]);
    if (std::strcmp(mode, "joined") == 0) {
        namedThread(argv[2], 20).join();
        return 0;
    }
    if (std::strcmp(mode, "static") == 0) {
        static JoinedByStatic joined(argv[2]);
    } else if (std::strcmp(mode, "create") == 0) {
        // Never deleted: it runs on past main, as a thread left behind does.
        QThread::create(sleepAfterStart, ms)->start();
    } else if (argc == 4 && std::strcmp(mode, "std") == 0) {
        namedThread(argv[2], ms).detach();
    } else if (argc == 4 && std::strcmp(mode, "qthread") == 0) {
        auto *thread = new SleepingThread(ms);
        thread->setObjectName(QString::fromLatin1(argv[2]));
        thread->start();
    } else {
        return 2;
    }
    // Qt names a QThread as it starts, before run().
    running.acquire();
    return 0;
}
