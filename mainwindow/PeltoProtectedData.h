#ifndef PELTOPROTECTEDDATA_H
#define PELTOPROTECTEDDATA_H

// Protects short secrets (the proxy password) before they go into the
// settings store: sealed with libsodium's secretbox (XSalsa20-Poly1305) under
// a random per-user key kept in its own file (mode 0600), never beside the
// values it protects. A protected value is marked by a prefix, so a plain
// value written by an earlier installation is read as it stands.
//
// Threads: none of its own; one object is used by one thread at a time.

#include <QByteArray>
#include <QString>

class PeltoProtectedData
{
public:
    // keyFile: where the key lives; it is created (0600, its folder 0700) by
    // the first protect().
    explicit PeltoProtectedData(const QString &keyFile);
    ~PeltoProtectedData();

    PeltoProtectedData(const PeltoProtectedData &) = delete;
    PeltoProtectedData &operator=(const PeltoProtectedData &) = delete;

    // "<data location>/settings.key", the per-user location of start-up.
    static QString defaultKeyFile();

    static constexpr const char *Prefix = "pelto-sealed:1:";
    static bool isProtected(const QString &stored);

    // The protected form of `plain`; empty for an empty text and when no key
    // can be had (the secret is then not stored rather than stored in clear).
    QString protect(const QString &plain);
    // The plain text of a protected value; an unmarked value unchanged; empty
    // when a marked value cannot be opened (other key, damaged).
    QString unprotect(const QString &stored);

    QString keyFile() const { return keyPath; }

private:
    bool loadKey(bool create);
    bool createKey();

    QString keyPath;
    QByteArray key;
};

#endif
