/*
 * Supplies key functions that keep no state between calls; install() hands them to the store,
 * which then uses them for its key file. Encoded data is a 16-byte nonce, the encrypted body and a
 * 32-byte tag. decode() relies on exactly that layout, so it and encode() have to change together.
 */
#ifndef TESTKEYFUNCTIONS_H
#define TESTKEYFUNCTIONS_H

// Stand-in key-file cryptography for tests of the store's own logic: an
// authenticated stream cipher from SHA-256 (a wrong key decodes to nothing),
// a derivation that gives 64 hex digits, and random keys from the system RNG.
#include "db/PeltoDatabase.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace TestKeys {

// The line break keeps password and sidText apart: "ab" with "c" and "a" with "bc" hash
// differently.
inline QString derivedKey(const QString &password, const QString &sidText)
{
    return QString::fromLatin1(QCryptographicHash::hash((password + QLatin1Char('\n') + sidText).toUtf8(),
                                                        QCryptographicHash::Sha256).toHex());
}

inline QByteArray keystream(const QByteArray &key, const QByteArray &nonce, int length)
{
    QByteArray out;
    // Each round hashes key, nonce and a counter to 32 bytes: a length of 70 takes three rounds,
    // and the 96 bytes are cut to 70.
    for (quint32 block = 0; out.size() < length; ++block) {
        QByteArray input = key + nonce;
        input.append(reinterpret_cast<const char *>(&block), sizeof block);
        out += QCryptographicHash::hash(input, QCryptographicHash::Sha256);
    }
    return out.left(length);
}

inline QByteArray encode(const QByteArray &data, const QByteArray &key)
{
    QByteArray nonce(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(nonce.data()), 4);
    QByteArray body = data;
    const QByteArray ks = keystream(key, nonce, body.size());
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(body[i] ^ ks[i]);
    // The tag covers the nonce and the encrypted body, so decode() can check it before it decrypts
    // anything.
    const QByteArray tag = QMessageAuthenticationCode::hash(nonce + body, key, QCryptographicHash::Sha256);
    return nonce + body + tag;
}

inline QByteArray decode(const QByteArray &cipher, const QByteArray &key)
{
    // 48 is nonce plus tag. An empty result stands for failure, but also for an encoded empty
    // body.
    if (cipher.size() < 48)
        return QByteArray();
    const QByteArray nonce = cipher.left(16);
    QByteArray body = cipher.mid(16, cipher.size() - 48);
    const QByteArray tag = cipher.right(32);
    if (QMessageAuthenticationCode::hash(nonce + body, key, QCryptographicHash::Sha256) != tag)
        return QByteArray();
    const QByteArray ks = keystream(key, nonce, body.size());
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(body[i] ^ ks[i]);
    return body;
}

inline QString randomKey()
{
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 8);
    return QString::fromLatin1(bytes.toHex());
}

inline void install()
{
    PeltoDatabaseKeyFunctions f;
    f.derivedKey = &derivedKey;
    f.encodePlainText = &encode;
    f.decodeCipherText = &decode;
    f.randomKeyText = &randomKey;
    setDatabaseKeyFunctions(f);
}

} // namespace TestKeys

#endif
