#include "PeltoDatabaseKeyFunctions.h"

#ifdef PELTO_DB_WITH_CORE
#include "PeltoCoreBridge.h"

namespace {

QString coreDerivedKey(const QString &password, const QString &sidText)
{
    int status = 0;   // the text alone tells: an empty key fails later
    return coreDatabaseKey(&status, password, sidText);
}

} // namespace
#endif

PeltoDatabaseKeyFunctions PeltoDatabaseKeyFunctions::core()
{
    PeltoDatabaseKeyFunctions f;
#ifdef PELTO_DB_WITH_CORE
    f.derivedKey = &coreDerivedKey;
    f.encodePlainText = &coreEncodePlainText;
    f.decodeCipherText = &coreDecodeCipherText;
    f.randomKeyText = &coreRandomKeyText;
#endif
    return f;
}
