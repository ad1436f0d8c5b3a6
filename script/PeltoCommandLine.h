#ifndef PELTOCOMMANDLINE_H
#define PELTOCOMMANDLINE_H

#include <QString>
#include <QThread>

class PeltoDBObject;
class PeltoService;

// The console thread: runs the start-up script, one script file and then
// standard input through the interpreter (runConsole), and receives the
// completions of the console's requests.
//
// Threads: the object lives in the thread that created it, which must keep
// processing events: the completion slots run there and record the outcome
// in scriptConsoleState, which the console thread polls. runConsole runs in
// the console thread itself (connected to `started` directly); QThread::run
// stays the plain event loop, which ends at once once runConsole asked it to.
class PeltoCommandLine : public QThread
{
    Q_OBJECT
public:
    // The script file to run after the start-up script; may be empty.
    explicit PeltoCommandLine(const QString &scriptPath, QObject *parent = nullptr);
    ~PeltoCommandLine() override;

    // Whether standard input is run as commands after the script file (the
    // default). When it is not, standard input stays for "input" alone.
    void setCommandsFromStandardInput(bool commands) { standardInputCommands = commands; }

    // The credentials of the login being started, for the login that follows
    // the pre-login registration when that registration could not take them
    // (a registration refused for a device that is registered already).
    // Set by the console thread before it submits the registration.
    void setPendingLogin(const QString &userId, const QString &password);

    // "~/.peltoscripts.config".
    static QString startupScriptPath();
    static const char *const standardInputName;

public slots:
    void runConsole();

    // The registration that runs before every console login has finished
    // (it fails harmlessly when this device is registered already): the login
    // follows with the user ID and password it held; the request stays
    // pending until loginDone.
    void preLoginRegistrationDone(PeltoService *ws);
    void loginDone(PeltoService *ls);
    void userListDone(PeltoService *uls);
    void userlistAdd(PeltoDBObject *item);
    void userlistDel(PeltoDBObject *item);
    void userlistChg(PeltoDBObject *item);
    void convoListDone(PeltoService *cls);
    void convolistAdd(PeltoDBObject *item);
    void convolistDel(PeltoDBObject *item);
    void convolistChg(PeltoDBObject *item);
    void msglistAdd(PeltoDBObject *item);
    void msglistDel(PeltoDBObject *item);
    void msglistChg(PeltoDBObject *item);
    void registrationDone(PeltoService *svc);
    void sendDone(PeltoService *send);
    void validateDone(PeltoService *vs);
    void validateContactDone(PeltoService *vc);
    void recvDone(PeltoService *rs);
    void accountinfoDone(PeltoService *ais);
    void idchangeDone(PeltoService *is);
    void blockDone(PeltoService *bp);
    void privacyDone(PeltoService *pp);
    void privacyChgDone(PeltoService *pp);
    void fetchbackupDone(PeltoService *fb);
    void suspendDone(PeltoService *fb);
    void googleDone(PeltoService *abt);
    void downloadsDone(PeltoService *ds);

    // The conversation find of "find": the find is no longer set up, the
    // conversation it found or made becomes the open one (none when it
    // failed), and the request succeeded only with a conversation.
    void convofindDone(PeltoService *find);

private:
    // Records the request's outcome from the service's result flag and
    // releases the service.
    static void done(PeltoService *service);

    QString scriptPath;
    bool standardInputCommands = true;
    QString pendingUserId;
    QString pendingPassword;
};

#endif
