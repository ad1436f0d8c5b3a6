#ifndef DISPLAYDRIVERPRELOAD_H
#define DISPLAYDRIVERPRELOAD_H

#include <thread>

// Loads the X display's GL driver on a thread of its own while start-up goes
// on. Every top-level window on X picks its visual through GLX, and the first
// one pays for loading and linking the driver (with a software renderer, the
// size of a compiler). Loaded here beforehand, the library is already in the
// process when the first window asks for it. Does nothing off X.
class DisplayDriverPreload
{
public:
    // Starts the load when the application runs on X (QGuiApplication exists).
    DisplayDriverPreload();
    // Waits for the load and releases its own display connection.
    ~DisplayDriverPreload();

    // Waits for the load to end; the driver stays loaded until release().
    void wait();
    // Closes the connection the load used. Call once the program's own
    // connection has loaded the driver too (its first window exists), or
    // the driver is unloaded again.
    void release();

    DisplayDriverPreload(const DisplayDriverPreload &) = delete;
    DisplayDriverPreload &operator=(const DisplayDriverPreload &) = delete;

private:
    std::thread loader;
    void *display = nullptr;
};

#endif // DISPLAYDRIVERPRELOAD_H
