// Two pelto-script drivers, A and B, each with data folders of its own, talk
// through the loopback server: 100 messages A to B (A's sends per second, B's
// check-and-open per second), then 20 ping-pongs for the send-to-opened
// latency (median, 95th percentile), beside the bare HTTPS round trip to the
// same server in the same run.

#include "testlib/PeltoTestServerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const int messageCount = 100;
const int pingPongs = 20;

// Owns one script process that lives across run() calls, so what one call sets, such as the login,
// still holds in the next. The constructor starts it, run() feeds it lines, and the destructor
// ends it.
class Driver
{
public:
    Driver(const QString &home, const PeltoTestServerProcess &server)
    {
        QDir().mkpath(home + "/.config/pelto");
        QFile config(home + "/.config/pelto/deployment.conf");
        config.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The file must be complete before the process starts below. Credential and CA path go in
        // through one two-argument arg() call, so a percent sign and digit inside the credential
        // is not taken for a placeholder.
        config.write(QStringLiteral("[server]\nhost=%1:%2\ncredential=%3\nca_file=%4\n")
                         .arg(server.host())
                         .arg(server.port())
                         .arg(server.credential(), server.caFile())
                         .toUtf8());
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All four variables point below `home`, so two drivers with different homes share no
        // settings, data or cache, and a later driver given the same home finds what an earlier
        // one left there.
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(PELTO_BENCH_DRIVER), {"-"});
        process.waitForStarted();
    }

    ~Driver()
    {
        // End of input follows once the pending lines are written; the process then has 60 s to
        // finish by itself.
        process.closeWriteChannel();
        if (!process.waitForFinished(60000))
            process.kill();
    }

    // Writes the lines and waits until the driver prints `marker`.
    bool run(const QByteArray &lines, const QString &marker, int timeoutMs = 120000)
    {
        // The marker is printed after the given lines, so seeing it means the script got past
        // them. It is matched anywhere before a newline, so no earlier output line may end with
        // the marker's text.
        process.write(lines + "print " + marker.toUtf8() + "\n");
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const int end = output.indexOf(marker + "\n");
            if (end >= 0) {
                lastOutput = output.left(end);
                // Text after the marker is kept for the next call. From "opened
                // 100\nreceived-all\n", lastOutput gets "opened 100\n" and output becomes empty.
                output = output.mid(end + marker.size() + 1);
                return true;
            }
            // Waiting here also pushes the written lines out, as no event loop is running. A
            // second without output is no failure while the process runs; the outer loop checks
            // the timeout and waits again.
            if (!process.waitForReadyRead(1000) && process.state() != QProcess::Running)
                return false;
            output += QString::fromUtf8(process.readAllStandardOutput());
        }
        return false;
    }

    QString lastOutput;

private:
    QProcess process;
    QString output;
};

QByteArray login(const QString &self, const QString &peer)
{
    // msgttl and msgtext are set once here, so the timed scripts need just newmsg and send for
    // each message.
    return QStringLiteral("set $userid %1\nset $password Bench-pass-1\nlogin\nvalidate %2\nfindconvo\nadduser %2\n"
                          "find\ngetconvos\nmsgttl 3600\nmsgtext bench message\n")
        .arg(self, peer)
        .toUtf8();
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank: for 40 values, 0.5 gives index 20 and 0.95 gives int(37.55) =
    // 37. An empty list makes the index -1, which the next line does not use.
    const int index = std::min<int>(values.size() - 1, int(p * (values.size() - 1) + 0.5));
    return values.isEmpty() ? 0 : values.at(index);
}

// The same server's login endpoint, posted with an empty secure part.
QList<double> httpsRoundTrips(const PeltoTestServerProcess &server, int count)
{
    // One manager serves all requests, so its connection can be reused; the first sample then
    // carries the TLS handshake as well.
    QNetworkAccessManager manager;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(server.caFile()));
    QList<double> times;
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(QUrl(server.baseUrl() + "/doLogin.php"));
        request.setSslConfiguration(tls);
        request.setRawHeader("Authorization", "Basic " + server.credential().toUtf8().toBase64());
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"json_secure\"");
        part.setBody("{}");
        form->append(part);
        QElapsedTimer timer;
        timer.start();
        QNetworkReply *reply = manager.post(request, form);
        // The form must live as long as the request reads from it, so the reply owns it and
        // deletes it.
        form->setParent(reply);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the wait for a silent server after 10 s; that sample is then about 10,000 ms.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        times.append(timer.nsecsElapsed() / 1e6);
        reply->deleteLater();
    }
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    PeltoTestServerProcess server(work.path() + "/server");
    if (!server.start()) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    {
        // This scope ends both registering processes before new ones open the same two homes
        // below.
        Driver registerA(work.path() + "/a", server);
        Driver registerB(work.path() + "/b", server);
        if (!registerA.run("set $userid benchaa1\nset $password Bench-pass-1\nregister\nprint reg $(?)\n", "registered")
            || !registerB.run("set $userid benchbb1\nset $password Bench-pass-1\nregister\nprint reg $(?)\n",
                              "registered")) {
            std::fprintf(stderr, "registration failed\n");
            return 1;
        }
    }
    Driver a(work.path() + "/a", server);
    Driver b(work.path() + "/b", server);
    if (!b.run(login("benchbb1", "benchaa1"), "ready") || !a.run(login("benchaa1", "benchbb1"), "ready")) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    // The whole script is built before the clock starts and goes over in one write, so no wait
    // falls between two messages.
    QByteArray sends;
    for (int i = 0; i < messageCount; ++i)
        sends += "newmsg\nsend\n";
    QElapsedTimer timer;
    timer.start();
    if (!a.run(sends, "sent-all"))
        return 1;
    const double sendSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    if (!b.run("check\ngetconvos\nopenconvo 0\nunlockall\nprint opened $(convo.msgs)\n", "received-all"))
        return 1;
    const double receiveSeconds = timer.nsecsElapsed() / 1e9;
    const QString opened = b.lastOutput.trimmed();

    QList<double> latencies;
    for (int i = 0; i < pingPongs; ++i) {
        for (int leg = 0; leg < 2; ++leg) {
            Driver &sender = leg == 0 ? a : b;
            Driver &receiver = leg == 0 ? b : a;
            // One clock covers both halves: the receiver starts checking after the sender has
            // reported "sent". Two legs in each of 20 rounds give 40 samples.
            timer.restart();
            if (!sender.run("newmsg\nsend\n", "sent") || !receiver.run("check\nunlockall\n", "opened"))
                return 1;
            latencies.append(timer.nsecsElapsed() / 1e6);
        }
    }
    const QList<double> https = httpsRoundTrips(server, 40);

    std::printf("messages A to B: %d\n", messageCount);
    std::printf("A sends per second: %.1f (%.2f s)\n", messageCount / sendSeconds, sendSeconds);
    std::printf("B check and open per second: %.1f (%.2f s; %s)\n", messageCount / receiveSeconds, receiveSeconds,
                qPrintable(opened));
    std::printf("send-to-opened latency over %d one-way legs: median %.1f ms, 95th percentile %.1f ms\n",
                int(latencies.size()), percentile(latencies, 0.5), percentile(latencies, 0.95));
    std::printf("bare HTTPS round trip (%d): median %.1f ms, 95th percentile %.1f ms\n", int(https.size()),
                percentile(https, 0.5), percentile(https, 0.95));
    server.stop();
    return 0;
}
