#ifndef PELTODATABASEKEYFUNCTIONS_H
#define PELTODATABASEKEYFUNCTIONS_H

#include <QByteArray>
#include <QString>

// The core library's key-file cryptography, reached through narrow functions
// so that the store does not depend on how the core is wrapped.
struct PeltoDatabaseKeyFunctions
{
    // The key text derived from the password and the user's SID text.
    QString (*derivedKey)(const QString &password, const QString &sidText) = nullptr;
    QByteArray (*encodePlainText)(const QByteArray &data, const QByteArray &key) = nullptr;
    QByteArray (*decodeCipherText)(const QByteArray &cipher, const QByteArray &key) = nullptr;
    // A fresh random database key as hexadecimal text.
    QString (*randomKeyText)() = nullptr;

    // The core library's functions; all null in a build without the core.
    static PeltoDatabaseKeyFunctions core();
};

#endif
