#ifndef PELTOLOGINRESULT_H
#define PELTOLOGINRESULT_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the core read from the server's login reply; owned by the caller of
// PeltoSessionContext::processLoginResponse. Without a receipt every field
// keeps the value given here and serverCode holds the core's code.
struct PeltoLoginResult
{
    bool receiptFlag1 = false;  // an upgrade is available
    bool receiptFlag2 = false;  // an upgrade is required
    qint32 serverTime = -1;     // Unix seconds
    bool receiptFlag3 = false;  // the password was changed on another device
    bool receiptFlag4 = false;  // sync mode is on
    qint32 serverKeyCount = 0;
    qint32 friendFinderLimit = 0;
    qint32 privacyListTime = -1;
    QString receiptText;
    qint32 serverCode = 0;      // 0 = accepted
    QStringList deleteMessageIds;
    qint32 backupVersion = 0;
    bool receiptFlag5 = false;
};

#endif
