#pragma once
// A PulseAudio server of the test process's own: a private runtime folder, a
// null sink as the default speaker and a sine source (44.1 kHz) as the
// default microphone. Qt's PulseAudio back end connects when it is first
// used, so make one in main() before QApplication exists and keep it for the
// whole run. With Absent the environment points at a server that never
// starts: then there is neither microphone nor speaker.
//
// Threads: the thread of main(); the server process is stopped (terminated,
// then killed after a bounded wait) by the destructor.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

class TestPulseServer
{
public:
    enum Mode { Running, Absent };

    explicit TestPulseServer(int sineHertz, Mode mode = Running)
    {
        if (!dir.isValid())
            return;
        const QString socket = dir.filePath(QStringLiteral("pulse-native"));
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        qputenv("PULSE_SERVER", QByteArray("unix:") + socket.toUtf8());
        qputenv("PULSE_COOKIE", dir.filePath(QStringLiteral("cookie")).toUtf8());
        if (mode == Absent)
            return;
        QFile script(dir.filePath(QStringLiteral("test.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                    "load-module module-null-sink sink_name=speaker\n"
                                    "load-module module-sine-source source_name=microphone frequency=%2 "
                                    "rate=44100\n"
                                    "set-default-sink speaker\n"
                                    "set-default-source microphone\n")
                         .arg(socket)
                         .arg(sineHertz)
                         .toUtf8());
        script.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=error"), QStringLiteral("-F"),
                      script.fileName()});
        if (!server.waitForStarted(10000))
            return;
        // No event loop runs yet: the socket's appearance is polled, bounded.
        for (int i = 0; i < 800 && !QFile::exists(socket) && server.state() == QProcess::Running; ++i)
            QThread::msleep(25);
        up = QFile::exists(socket);
    }

    ~TestPulseServer()
    {
        if (server.state() == QProcess::NotRunning)
            return;
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    TestPulseServer(const TestPulseServer &) = delete;
    TestPulseServer &operator=(const TestPulseServer &) = delete;

    bool isUp() const { return up; }

private:
    QTemporaryDir dir;
    QProcess server;
    bool up = false;
};
