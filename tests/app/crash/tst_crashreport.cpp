// A program that really crashes: its crash filter starts the sender, whose
// one report reaches this test's HTTPS listener on loopback, and the program
// then ends with its signal. The listener uses the loopback server's test
// certificate; the sender trusts it only through the configuration's ca_file.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <signal.h>
#include <sys/types.h>
#include <memory>

namespace {

// writeConfig puts this key into the configuration, and the report must carry the same text as its
// apiKey.
const QString apiKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// One received request, split at the blank line: the head without that separator, the body cut to
// exactly the announced length.
struct Request
{
    QByteArray head;
    QByteArray body;
};

}  // namespace

// Answers every complete HTTP request with 200 and keeps what it received.
class TlsListener : public QTcpServer
{
    Q_OBJECT
public:
    QList<Request> requests;
    int handshakeFailures = 0;

protected:
    // QTcpServer calls this for each new connection. Overriding it puts a TLS socket in place of
    // the plain one it would create. The socket is a child of the listener, so a connection still
    // open when the listener is destroyed goes with it.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        QFile cert(QStringLiteral(PELTO_CERT_DIR "/server.pem"));
        QFile key(QStringLiteral(PELTO_CERT_DIR "/server-key.pem"));
        cert.open(QIODevice::ReadOnly);
        key.open(QIODevice::ReadOnly);
        socket->setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
        // The key's algorithm is not detected from the PEM data: a server key that is not an EC
        // key would load as a null key. Certificate and key must both be set before
        // startServerEncryption.
        socket->setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
        connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                [this] { ++handshakeFailures; });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::SslHandshakeFailedError || !socket->isEncrypted())
                ++handshakeFailures;
        });
        connect(socket, &QIODevice::readyRead, this, [this, socket] { readFrom(socket); });
        // Deletion is deferred because the signal is emitted from within the socket's own code.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    // Collects a request that may arrive in several pieces; each call adds what is there and
    // returns until head and body are complete. With the blank line at index 100 and a
    // Content-Length of 50, it waits for 100 + 4 + 50 = 154 bytes.
    void readFrom(QSslSocket *socket)
    {
        QByteArray &buffer = pending[socket];
        buffer += socket->readAll();
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = buffer.left(headEnd);
        int length = 0;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes before the conversion. The header name with its colon is 15 characters long.
        // Without this header the length stays 0 and the request is complete with its head.
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        if (buffer.size() < headEnd + 4 + length)
            return;
        // The request is copied out before the entry is removed, because buffer is a reference
        // into pending and is invalid after the removal.
        requests.append({head, buffer.mid(headEnd + 4, length)});
        pending.remove(socket);
        // disconnectFromHost still sends what is waiting to be written, so the answer gets out
        // before the connection closes.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
        socket->disconnectFromHost();
    }

    // Bytes of requests not yet complete, kept per connection so that parallel senders cannot mix.
    QHash<QSslSocket *, QByteArray> pending;
};

// Each test gets its own configuration directory and listener from init. It writes a
// configuration, runs a program until its signal ends it, and then looks at the exit status and at
// what the listener collected. The listener must be listening before writeConfig runs, because its
// port goes into the file.
class TestCrashReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void crashSendsOneReport_data();
    void crashSendsOneReport();
    void untrustedListenerGetsNothing();
    void withoutConfigurationNothingIsSent();
    void theProgramReportsItsCrash();

private:
    void writeConfig(bool trustCa, bool withCrashSection);
    // Runs the target until it ends and gives its exit status and signal.
    void runTarget(const QStringList &arguments, QProcess::ExitStatus *status, int *code);

    std::unique_ptr<QTemporaryDir> configHome;
    std::unique_ptr<TlsListener> listener;
};

void TestCrashReport::initTestCase()
{
    // These conditions are checked up front because the tests that expect no request would also
    // pass if the sender could not run or TLS were unavailable.
    QVERIFY(QSslSocket::supportsSsl());
    QVERIFY(QFile::exists(QStringLiteral(PELTO_CERT_DIR "/ca.pem")));
    QVERIFY(QFile::exists(QStringLiteral(PELTO_CRASH_SENDER)));
}

void TestCrashReport::init()
{
    configHome = std::make_unique<QTemporaryDir>();
    QVERIFY(configHome->isValid());
    listener = std::make_unique<TlsListener>();
    // Port 0 lets the system pick a free port, so parallel runs do not collide; serverPort() gives
    // it afterwards.
    QVERIFY(listener->listen(QHostAddress::LocalHost, 0));
}

void TestCrashReport::cleanup()
{
    listener.reset();
    configHome.reset();
}

// The two flags make the three situations tested: both set for a report that arrives, no CA for a
// listener that is not trusted, no crash section for a sender with no destination. A failed check
// returns only from this helper; the callers notice it through currentTestFailed() after
// runTarget.
void TestCrashReport::writeConfig(bool trustCa, bool withCrashSection)
{
    QDir().mkpath(configHome->path() + QStringLiteral("/pelto"));
    QFile file(configHome->path() + QStringLiteral("/pelto/deployment.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray text;
    if (trustCa)
        text += "[server]\nca_file=" PELTO_CERT_DIR "/ca.pem\n";
    if (withCrashSection)
        text += "[crash]\nurl=https://127.0.0.1:" + QByteArray::number(listener->serverPort()) + "/\nkey="
                + apiKey.toLatin1() + "\n";
    // The file is closed, and so flushed, when it goes out of scope here, before a program is
    // started that reads it.
    file.write(text);
}

// The results are set only when the target has ended. A failed check returns from here alone and
// leaves them as the caller set them, so callers must ask currentTestFailed() before they use
// them.
void TestCrashReport::runTarget(const QStringList &arguments, QProcess::ExitStatus *status, int *code)
{
    QProcess target;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome->path());
    // A sanitized build's own fault handler would take the signal first.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS"))
                   + QStringLiteral(":handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0"));
    target.setProcessEnvironment(env);
    target.setProcessChannelMode(QProcess::ForwardedChannels);
    // The target's first argument is the sender's path; the way to crash follows, such as "segv"
    // and "0x10".
    target.start(QStringLiteral(PELTO_CRASH_TARGET), QStringList{QStringLiteral(PELTO_CRASH_SENDER)} + arguments);
    QVERIFY(target.waitForStarted(10000));
    // The listener needs this thread's events while the target waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(target.state() == QProcess::NotRunning, 40000);
    *status = target.exitStatus();
    *code = target.exitCode();
}

void TestCrashReport::crashSendsOneReport_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("line");
    QTest::newRow("segmentation fault") << QStringList{"segv", "0x10"} << int(SIGSEGV)
                                        << "Unhandled Exception:  ExpCode: 0x0000000B  ExpFlags: 00000001  "
                                           "ExpAddress: 0x0000000000000010";
    // This line stops after "0x", so the address digits are left open. The row above can fix them
    // because it passes the address itself.
    QTest::newRow("abort") << QStringList{"abort"} << int(SIGABRT)
                           << "Unhandled Exception:  ExpCode: 0x00000006  ExpFlags: -0000006  "
                              "ExpAddress: 0x";
}

void TestCrashReport::crashSendsOneReport()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, signal);
    QFETCH(QString, line);
    writeConfig(true, true);
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = 0;
    runTarget(arguments, &status, &code);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(status, QProcess::CrashExit);
    // For a crashed process on Unix, QProcess gives the signal's number as the exit code, so 11
    // for SIGSEGV.
    QCOMPARE(code, signal);

    // The target has ended by now, and the single entry shows that the crash was neither lost nor
    // reported twice.
    QCOMPARE(listener->requests.size(), 1);
    const Request &request = listener->requests.first();
    QVERIFY(request.head.startsWith("POST / HTTP/1.1"));
    QVERIFY(request.head.toLower().contains("content-type: application/json"));

    QJsonParseError error;
    // Data that does not parse yields an empty object, so the error can be checked on the next
    // line without harm.
    const QJsonObject json = QJsonDocument::fromJson(request.body, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(json.value("apiKey").toString(), apiKey);
    QCOMPARE(json.value("notifier").toObject().value("name").toString(), QStringLiteral("Pelto Messenger"));
    const QJsonArray events = json.value("events").toArray();
    QCOMPARE(events.size(), 1);
    const QJsonObject event = events.at(0).toObject();
    // The whole list of keys is compared, so an added field fails the test just as a missing one
    // does.
    QStringList keys = event.keys();
    keys.sort();
    // Nothing about the user, the device or the application goes along.
    QCOMPARE(keys, (QStringList{"context", "exceptions", "payloadVersion", "severity"}));
    QCOMPARE(event.value("context").toString(), QStringLiteral("application"));
    const QJsonObject exception = event.value("exceptions").toArray().at(0).toObject();
    QCOMPARE(exception.value("errorClass").toString(), QStringLiteral("crash"));
    // Only the start is compared, since the abort row leaves its address open.
    QVERIFY2(exception.value("message").toString().startsWith(line),
             qPrintable(exception.value("message").toString()));
    QCOMPARE(exception.value("stacktrace").toArray().size(), 1);
}

void TestCrashReport::untrustedListenerGetsNothing()
{
    // TLS errors are never ignored: without the CA the report is not sent,
    // and the program still ends with its signal.
    writeConfig(false, true);
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = 0;
    runTarget({"segv", "0x20"}, &status, &code);
    if (QTest::currentTestFailed())
        return;
    // The exit status shows that the target really crashed, so the empty list below is not merely
    // the result of a program that did nothing.
    QCOMPARE(status, QProcess::CrashExit);
    QCOMPARE(code, int(SIGSEGV));
    QVERIFY(listener->requests.isEmpty());
}

void TestCrashReport::withoutConfigurationNothingIsSent()
{
    // The listener runs and its CA is known, but the file does not name its address, so any
    // request received would mean a destination from elsewhere.
    writeConfig(true, false);
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = 0;
    runTarget({"fpe"}, &status, &code);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(status, QProcess::CrashExit);
    QCOMPARE(code, int(SIGFPE));
    QVERIFY(listener->requests.isEmpty());
}

// Whether the process catches the signal: start-up has installed the filter.
static bool catchesSignal(qint64 pid, int signo)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that has already gone has no such file; the answer is then false.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // SigCgt is a hexadecimal mask in which signal n has bit n - 1. SIGSEGV is 11, so bit 10 is
    // tested: a mask of 0x400 gives true.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signo - 1)) & 1;
    return false;
}

// The pelto program itself: start-up installs the filter beside its sender.
void TestCrashReport::theProgramReportsItsCrash()
{
    writeConfig(true, true);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome->path());
    // A sanitized build's own fault handler would take the signal first.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS"))
                   + QStringLiteral(":handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0"));
    // The offscreen platform lets the program start on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(PELTO_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted(10000));
    // The signal must wait until the handler is in place. Sent earlier, it would end the program
    // by the default action, with the right exit status but no report.
    QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(program.processId(), SIGSEGV), 60000);
    QCOMPARE(::kill(pid_t(program.processId()), SIGSEGV), 0);
    // Waiting this way keeps the event loop running, which the listener needs to answer the
    // sender.
    QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 40000);
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), int(SIGSEGV));

    QCOMPARE(listener->requests.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(listener->requests.first().body).object();
    const QJsonObject exception =
        json.value("events").toArray().at(0).toObject().value("exceptions").toArray().at(0).toObject();
    // The flags are 0 here, where the target's own fault gives 1, because this signal was sent
    // with kill(). The address is left open.
    QVERIFY(exception.value("message").toString().startsWith(
        QStringLiteral("Unhandled Exception:  ExpCode: 0x0000000B  ExpFlags: 00000000  ExpAddress: 0x")));
}

QTEST_GUILESS_MAIN(TestCrashReport)
#include "tst_crashreport.moc"
