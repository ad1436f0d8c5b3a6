#include "app/DisplayDriverPreload.h"

#include <QGuiApplication>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <pthread.h>

DisplayDriverPreload::DisplayDriverPreload()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    loader = std::thread([this] {
        // Every thread of ours is named with the Pelto prefix (THREADS.md).
        pthread_setname_np(pthread_self(), "PeltoDriverLoad");
        // A connection of our own: Qt's is not shared with other threads.
        Display *own = XOpenDisplay(nullptr);
        if (!own)
            return;
        int count = 0;
        // The first GLX query on a connection loads the screen's driver.
        GLXFBConfig *configs = glXGetFBConfigs(own, DefaultScreen(own), &count);
        if (configs)
            XFree(configs);
        display = own;
    });
}

DisplayDriverPreload::~DisplayDriverPreload()
{
    release();
}

void DisplayDriverPreload::wait()
{
    if (loader.joinable())
        loader.join();
}

void DisplayDriverPreload::release()
{
    wait();
    if (display)
        XCloseDisplay(static_cast<Display *>(display));
    display = nullptr;
}
