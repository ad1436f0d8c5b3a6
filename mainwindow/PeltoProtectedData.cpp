/*
 * Seals short texts for storage and opens them again with one key, which is read from disk or
 * created on first need and then held in memory. protect() and unprotect() both get it through
 * loadKey(), but only protect() may create it. A sealed value is the prefix, then Base64 of nonce,
 * authentication tag and ciphertext in that order. Failures come back as an empty string.
 */
#include "mainwindow/PeltoProtectedData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PeltoProtectedData::PeltoProtectedData(const QString &keyFile)
    : keyPath(keyFile)
{
}

PeltoProtectedData::~PeltoProtectedData()
{
    if (!key.isEmpty())
        sodium_memzero(key.data(), size_t(key.size()));
}

QString PeltoProtectedData::defaultKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QLatin1String("/settings.key");
}

bool PeltoProtectedData::isProtected(const QString &stored)
{
    // Looks at the marker only; whether the rest can be opened shows in unprotect().
    return stored.startsWith(QLatin1String(Prefix));
}

bool PeltoProtectedData::loadKey(bool create)
{
    if (key.size() == crypto_secretbox_KEYBYTES)
        return true;
    // Returns 1 when the library is already initialised, so repeated calls are fine and only a
    // negative result is a failure.
    if (sodium_init() < 0)
        return false;
    QFile file(keyPath);
    if (file.open(QIODevice::ReadOnly)) {
        // Asks for one byte too many so that an overlong file is noticed: a file of 33 bytes or
        // more yields 33, not 32, and is refused.
        const QByteArray bytes = file.read(crypto_secretbox_KEYBYTES + 1);
        if (bytes.size() != crypto_secretbox_KEYBYTES)
            return false;   // a damaged key is kept for inspection, never replaced
        key = bytes;
        return true;
    }
    // A key file that exists but cannot be opened is not replaced, because values sealed with it
    // would be lost.
    return create && !QFileInfo::exists(keyPath) && createKey();
}

bool PeltoProtectedData::createKey()
{
    const QString folder = QFileInfo(keyPath).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    QByteArray fresh(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(fresh.data(), size_t(fresh.size()));
    // O_EXCL: two writers never end up with two keys.
    const int fd = ::open(QFile::encodeName(keyPath).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, fresh.constData(), size_t(fresh.size())) == fresh.size();
    const bool closed = ::close(fd) == 0;
    // A partial file left behind would fail the size check on each later load and block the
    // creation of a new key.
    if (!written || !closed) {
        QFile::remove(keyPath);
        return false;
    }
    key = fresh;
    sodium_memzero(fresh.data(), size_t(fresh.size()));
    return true;
}

QString PeltoProtectedData::protect(const QString &plain)
{
    if (plain.isEmpty() || !loadKey(true))
        return QString();
    const QByteArray message = plain.toUtf8();
    // A text of 5 bytes needs 24 + 16 + 5 = 45 bytes, which become 60 Base64 characters.
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // A nonce must not repeat under the same key. A fresh one per call also makes equal texts seal
    // differently.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          quint64(message.size()), nonce,
                          reinterpret_cast<const unsigned char *>(key.constData()));
    return QLatin1String(Prefix) + QString::fromLatin1(sealed.toBase64());
}

QString PeltoProtectedData::unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    // Malformed Base64 decodes to an empty array, which the length check below refuses.
    const QByteArray sealed = QByteArray::fromBase64(
        stored.mid(int(qstrlen(Prefix))).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Checked before the subtraction below, which would go negative for a shorter value. No key is
    // created here, since a new one could not open an existing value.
    if (sealed.size() < overhead || !loadKey(false))
        return QString();
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray message(sealed.size() - overhead, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   quint64(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char *>(key.constData())) != 0)
        return QString();
    const QString plain = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return plain;
}
