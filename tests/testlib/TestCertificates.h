#ifndef TESTCERTIFICATES_H
#define TESTCERTIFICATES_H

// Certificates made by the openssl program while a test runs: a private
// authority and server certificates signed by it, each valid over a window
// the test picks. `openssl ca` sets the start, so a window may lie in the past
// or the future; a certificate meant to work starts two days back, as public
// authorities backdate theirs for clients whose clocks run behind.
//
// Files in the folder: <name>.pem and <name>.key per certificate (the key
// readable by the owner only), and the authority's bookkeeping (ca.cnf and
// its index and serial files).

#include <QString>
#include <QtGlobal>

class TestCertificates
{
public:
    // Unix seconds.
    struct Window {
        qint64 from = 0;
        qint64 until = 0;
    };

    // From two days before now until `daysAhead` days after now.
    static Window backdated(int daysAhead);
    // From `fromDays` to `untilDays` days after now (negative: before now).
    static Window days(int fromDays, int untilDays);

    // An authority "<dir>/ca.pem" with its key "<dir>/ca.key". False, with a
    // warning naming what openssl said, when it fails.
    static bool makeAuthority(const QString &dir, const QString &commonName, Window window);
    // A server certificate "<dir>/<name>.pem" and key "<dir>/<name>.key",
    // signed by the authority in dir. altNames as in subjectAltName
    // ("IP:127.0.0.1,DNS:localhost").
    static bool makeServer(const QString &dir, const QString &name, const QString &commonName,
                           const QString &altNames, Window window);
};

#endif
