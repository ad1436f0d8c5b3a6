#pragma once
// The whole program's window for tests of the session screen: the real
// pelto-server on loopback, one account registered through the login screen
// into the test's private data directory, the real main window, and the
// session screen shown after the login. One fixture per suite: set it up in
// initTestCase (one registration, one password derivation), reuse it in
// every test and tear it down in cleanupTestCase.
//
// The test's CMake entry trusts the server's authority with
// pelto_trust_test_server(<test>) (tests/testlib/CMakeLists.txt).
//
// Threads: GUI thread only.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class MessageMember;
class QListWidgetItem;
class PeltoTestServerProcess;
class QSignalSpy;
class ScrSession;
class peltoMain;

class SessionWindowFixture
{
public:
    SessionWindowFixture();
    ~SessionWindowFixture();

    // start(), then registerAccount(). False, with the reason in failure(),
    // when any step fails.
    bool setUp(const QString &userId, const QString &password);
    // Starts the server, clears the program's settings and the data
    // directory and builds the main window (with its session screen, not
    // logged in).
    bool start();
    // Registers `userId` with `password` through the create-account page and
    // waits (bounded) until the session screen is the current screen.
    bool registerAccount(const QString &userId, const QString &password);
    // Closes boxes, the session and the main window; stops the server.
    void tearDown();

    peltoMain *window() const;
    ScrSession *session() const;
    // The rows of the open conversation's messages, in list order.
    QList<MessageMember *> messageRows() const;
    // Whether every outgoing row of the open list has the server's ID.
    bool allOutgoingSent() const;
    // Types the text into the compose box and presses Enter.
    void typeAndSend(const QString &text) const;
    // Checks for messages until the conversation list has `count` rows
    // (bounded); false when it never does.
    bool checkUntilConvos(int count) const;
    // Opens the conversation of the row as the main window does when a row
    // is clicked: its message list becomes the open one and the screen shows
    // it.
    void openConvoRow(QListWidgetItem *item) const;
    PeltoTestServerProcess *server() const { return serverProcess.get(); }
    QString failure() const { return reason; }
    QString userId() const { return user; }
    QString password() const { return secret; }

    // Text of the message box open now (closing it), or the empty text.
    static QString closeOpenBox();
    // Answers the next message box that opens within `patienceMs` by
    // clicking the button with that text; the box's title and text go into
    // the list (empty while none came). Runs from the event loop, also inside
    // the box's own wait.
    static std::shared_ptr<QStringList> answerNextBox(const QString &button, int patienceMs = 5000);

private:
    bool fail(const QString &why);
    bool waitForSessionScreen(QSignalSpy &accepted, int timeoutMs);

    QTemporaryDir dir;
    std::unique_ptr<PeltoTestServerProcess> serverProcess;
    QString user;
    QString secret;
    QString reason;
};
