/*
 * Builds throwaway certificates by writing small openssl configuration files into a folder and
 * running the openssl program there. An authority comes first, because its configuration, index,
 * key and certificate are what later server certificates are signed with. Both kinds follow the
 * same path: write the text files, make a key and request, then sign the request over a window of
 * Unix seconds. The steps are chained so that the first failure stops the rest.
 */
#include "testlib/TestCertificates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

bool run(const QStringList &arguments, const QString &dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // Openssl reports errors on standard error; merging the channels lets the one readAll() below
    // include them in the warning.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A program that cannot be started also ends up here, since waitForFinished() then returns
    // false.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.value(0)), process.readAll().constData());
        return false;
    }
    return true;
}

bool write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // Empty text succeeds as 0 == 0, which makeAuthority needs for its empty index.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// ASN.1 generalized time, as openssl ca takes it.
QString stamp(qint64 unixSeconds)
{
    // The trailing Z means UTC, so the conversion must be UTC too: 86400 gives 19700102000000Z.
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss"))
        + QLatin1Char('Z');
}

// A new P-256 key and a request for it.
bool request(const QString &dir, const QString &name, const QString &commonName)
{
    return run({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                name + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName},
               dir);
}

// Arguments common to both kinds of signing; callers append their own. The names are relative, so
// run() must be given the authority's folder.
QStringList signing(const QString &name, TestCertificates::Window window)
{
    return {QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"), QStringLiteral("-config"),
            QStringLiteral("ca.cnf"), QStringLiteral("-keyfile"), QStringLiteral("ca.key"), QStringLiteral("-in"),
            name + QStringLiteral(".csr"), QStringLiteral("-out"), name + QStringLiteral(".pem"),
            QStringLiteral("-startdate"), stamp(window.from), QStringLiteral("-enddate"), stamp(window.until)};
}

} // namespace

TestCertificates::Window TestCertificates::backdated(int daysAhead)
{
    return days(-2, daysAhead);
}

TestCertificates::Window TestCertificates::days(int fromDays, int untilDays)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Widening before multiplying keeps long spans from overflowing int, which would happen past
    // 24855 days. days(-2, 30) runs from now - 172800 to now + 2592000.
    return {now + qint64(fromDays) * 86400, now + qint64(untilDays) * 86400};
}

bool TestCertificates::makeAuthority(const QString &dir, const QString &commonName, Window window)
{
    if (!QDir().mkpath(dir))
        return false;
    const QByteArray config = "[ca]\ndefault_ca = test_ca\n\n"
                              "[test_ca]\ndatabase = index.txt\nnew_certs_dir = .\nrand_serial = yes\n"
                              "default_md = sha256\npolicy = any_name\nunique_subject = no\ncopy_extensions = none\n\n"
                              "[any_name]\ncommonName = supplied\n\n"
                              "[authority]\nbasicConstraints = critical,CA:TRUE\n"
                              "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n";
    // The request creates ca.key, which then signs ca.csr: that makes the certificate self-signed.
    return write(dir + QStringLiteral("/ca.cnf"), config) && write(dir + QStringLiteral("/index.txt"), {})
           && request(dir, QStringLiteral("ca"), commonName)
           && run(signing(QStringLiteral("ca"), window)
                      + QStringList{QStringLiteral("-selfsign"), QStringLiteral("-extensions"), QStringLiteral("authority")},
                  dir);
}

// Needs makeAuthority to have succeeded in the same dir, and a name other than "ca", whose key and
// certificate would be overwritten.
bool TestCertificates::makeServer(const QString &dir, const QString &name, const QString &commonName,
                                  const QString &altNames, Window window)
{
    const QString extensions = name + QStringLiteral(".ext");
    const QByteArray text = "basicConstraints = critical,CA:FALSE\n"
                            "keyUsage = critical,digitalSignature,keyAgreement\n"
                            "extendedKeyUsage = serverAuth\n"
                            "authorityKeyIdentifier = keyid\n"
                            "subjectAltName = "
                            + altNames.toUtf8() + "\n";
    // The extensions come from this file because ca.cnf ignores those in a request.
    return write(dir + QLatin1Char('/') + extensions, text) && request(dir, name, commonName)
           && run(signing(name, window)
                      + QStringList{QStringLiteral("-cert"), QStringLiteral("ca.pem"), QStringLiteral("-extfile"),
                                    extensions},
                  dir);
}
