#ifndef PELTOMAIN_H
#define PELTOMAIN_H

#include <QMainWindow>

// The one main window of the process: it owns the screens the user sees and
// shows one of them at a time. Reached everywhere through instance().
//
// Threads: GUI thread only, instance() and destroyInstance() included; other
// threads reach the window through queued signals and slots.
class peltoMain : public QMainWindow
{
    Q_OBJECT
public:
    // The one main window. With create set and none existing, builds it with
    // the static plugin object (or null). A call made while it is being built
    // returns null and builds nothing.
    static peltoMain *instance(QObject *plugins, bool create);
    // Deletes the main window, if any, and forgets it.
    static void destroyInstance();

    ~peltoMain() override;

    // The screen now shown, or null.
    QWidget *currentScreen() const { return screen; }

signals:
    void sigVisible(bool visible);

public slots:
    // Shows the current screen (restoring it when minimised), raises and
    // activates it. Nothing without a current screen.
    void trayShow();

protected:
    explicit peltoMain(QObject *plugins);

private:
    QObject *plugins;
    QWidget *screen = nullptr;

    static peltoMain *mainWindow;
    static bool constructing;
};

#endif
