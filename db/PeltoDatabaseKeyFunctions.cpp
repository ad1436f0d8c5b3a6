/*
 * Fills the table of key-file functions with the core bridge's own, so the store reaches them
 * through pointers; a small adapter drops the status that key derivation reports.
 */
#include "db/PeltoDatabaseKeyFunctions.h"

#include "app/PeltoCoreBridge.h"

namespace {

QString coreDerivedKey(const QString &password, const QString &sidText)
{
    int status = 0;   // the text alone tells: an empty key fails later
    return coreDatabaseKey(&status, password, sidText);
}

} // namespace

PeltoDatabaseKeyFunctions PeltoDatabaseKeyFunctions::core()
{
    PeltoDatabaseKeyFunctions f;
    f.derivedKey = &coreDerivedKey;
    f.encodePlainText = &coreEncodePlainText;
    f.decodeCipherText = &coreDecodeCipherText;
    f.randomKeyText = &coreRandomKeyText;
    return f;
}
