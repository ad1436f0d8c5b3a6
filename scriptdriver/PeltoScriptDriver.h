#ifndef PELTOSCRIPTDRIVER_H
#define PELTOSCRIPTDRIVER_H

#include <QObject>
#include <QString>
#include <QStringList>

class PeltoCommandLine;

// What `pelto-script` does between parsing its arguments and the event loop:
// the start-up the services need, the command table, the console object in
// the main thread and the console thread, the time limit, and the closing
// line with the exit status.
//
// Threads: lives in the main thread, whose event loop runs the completion
// slots; it reads the run's output only once the console thread has ended.
class PeltoScriptDriver : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString scriptFile;   // empty or "-": standard input
        qint64 timeLimitMs = 0; // 0: none
        QString usageError;   // set when the arguments make no sense
    };
    static Options parseArguments(const QStringList &arguments);
    static const char *const usage;

    ~PeltoScriptDriver() override;

    // Starts the console; false (with the exit status in *exitCode) when it
    // cannot run.
    bool start(const Options &options, int *exitCode);

    // Seconds past the limit after which a console that does not stop (a
    // program or a read that blocks) is ended from the main thread.
    static const int backstopMs = 5000;

private slots:
    void consoleFinished();
    void backstop();

private:
    static void startServices();
    void finish();

    PeltoCommandLine *console = nullptr;
};

#endif
