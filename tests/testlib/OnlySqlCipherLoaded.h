// Whether the process has mapped SQLCipher and neither Qt's SQLite plug-in nor
// the plain library: they export the same symbols.
#ifndef PELTO_TEST_ONLYSQLCIPHERLOADED_H
#define PELTO_TEST_ONLYSQLCIPHERLOADED_H

#include <QFile>
#include <QTest>

inline void verifyOnlySqlCipherLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray text = maps.readAll();
    QVERIFY(text.contains("libsqlcipher"));
    QVERIFY(!text.contains("libqsqlite"));
    QVERIFY(!text.contains("libsqlite3.so"));
}

#endif
