#ifndef SESSIONTESTLOGIN_H
#define SESSIONTESTLOGIN_H

// Logs a registered account in through the session context against the
// in-process fake server, on the account's database the test has opened
// (its row stored). Link the session context.

#include "testlib/SessionTestAccounts.h"
#include "app/PeltoSessionContext.h"
#include "db/PeltoAccount.h"
#include "db/PeltoKeyPairFactory.h"

namespace SessionTest {

// The context, current and started, or null when the core or the server
// refused (a context the core refused is deleted; one the server refused is
// left current for the test's close). Without key stock, the key-pair
// factory the context sets up asks for no uploads: new fallback keys would
// replace the one registered, which a test may open messages with.
enum class KeyStock { Filled, Left };

inline PeltoSessionContext *logInSession(FakeServer &server, const QString &password, const QString &sid,
                                         const QString &pushId = QString(), KeyStock keyStock = KeyStock::Filled)
{
    auto *account = new PeltoCore::PeltoAccount(1);
    auto *context = new PeltoSessionContext(account, password, sid, nullptr);
    if (context->status != 1) {
        delete context;
        delete account;
        return nullptr;
    }
    if (keyStock == KeyStock::Left)
        PeltoCore::PeltoKeyPairFactory::setRequestMaker(nullptr, nullptr);
    PeltoLoginResult *result = context->processLoginResponse(serverReply(server, context->loginRequest(pushId, false)));
    const bool accepted = result && result->serverCode == 0;
    delete result;
    return accepted ? context : nullptr;
}

} // namespace SessionTest

#endif
