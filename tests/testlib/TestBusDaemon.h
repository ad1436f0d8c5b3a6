#pragma once
// A private D-Bus daemon for one test (session configuration, its own
// socket in a temporary folder), stopped with the object.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TestBusDaemon
{
public:
    TestBusDaemon() = default;
    ~TestBusDaemon();

    // Starts the daemon and waits (bounded) for its address; false on failure.
    bool start();
    QString address() const { return busAddress; }

private:
    QTemporaryDir dir;
    QProcess process;
    QString busAddress;
};
