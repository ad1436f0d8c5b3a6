// The real core library against the real pelto-server over HTTPS, with the
// client's form layout: two accounts register, log in, upload keys, one sends
// a message that the other checks, downloads, opens and acknowledges, across
// a hard kill of the server. Wrong passwords and replays are refused.
//
// This process links the core library but not the server's store, so plain
// SQLite and SQLCipher never meet in one process.

#include "testlib/CoreTestValues.h"
#include "PeltoCore.h"
#include "testlib/PeltoTestFormPost.h"
#include "testlib/PeltoTestServerProcess.h"

#include <nlohmann/json.hpp>

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace coretest;

// The same value goes into registration, session opening and the termination request, so no call
// in these tests sees a differing one.
const std::string kSid = "S-1-5-21-1000-test";

} // namespace

// In each test the core builds a signed request text, post() carries it to the server, and the
// core reads the reply body. The helpers chain these steps: registerAccount() fills an Account,
// openSession() and login() turn it into a session handle, and findUser() and groupWith() work on
// that handle. All test slots share one server and its stored accounts, so each slot registers
// user IDs that no other slot uses. A reused ID would fail at registration, as the second "alice"
// does on purpose.
class TestServerCore : public QObject {
    Q_OBJECT

private:
    // Declared before the server object, so it is destroyed after it: the directory must still
    // exist while the server process is being stopped.
    QTemporaryDir dir;
    std::unique_ptr<PeltoTestServerProcess> server;
    // Shared by all posts, so it may keep connections open between them. That is why its cache is
    // cleared whenever the server goes away.
    QNetworkAccessManager manager;

    // Posts a request text to the endpoint of its operation, as the client's
    // request framework does, and gives back the reply body.
    std::string post(const std::string &request, const std::string &appId, const std::string &blob = std::string(),
                     bool withBlob = false)
    {
        // Several operations share one endpoint, for example "check" and "openAck", so the server
        // must tell them apart by the request itself. An operation missing from this table is
        // never sent: post() returns an empty string for it, which a test sees as a failed reply.
        static const std::map<std::string, std::string> paths = {
            {"registerCheck", "/registerUserCheck.php"}, {"registerUser", "/registerUser.php"},
            {"login", "/doLogin.php"}, {"rotateKey", "/rotateKey.php"}, {"validate", "/getUserInfo.php"},
            {"post", "/postMessage.php"}, {"check", "/newMessageCheck.php"}, {"openAck", "/newMessageCheck.php"},
            {"download", "/downloadMessage.php"}, {"ack", "/ackMessage.php"}, {"killx", "/doKillx.php"},
            {"getPrivacy", "/getWhitelist.php"}, {"setPrivacy", "/setWhitelist.php"},
            {"setMode", "/setUserProperty.php"}, {"setSync", "/setUserProperty.php"}, {"self", "/getSelfInfo.php"},
            {"suspendDevice", "/doSuspend.php"}, {"linkId", "/linkExternalID.php"}, {"getBackup", "/getContacts.php"},
            {"setBackup", "/setContacts.php"}, {"findUsers", "/getXUsers.php"}, {"kill", "/doKill.php"},
            {"changePw", "/doChangePw.php"}, {"pwTakeover", "/doChangePw.php"},
        };
        // With exceptions turned off, broken or empty text gives a discarded value instead of a
        // throw. That is not an object, so the operation stays empty, is not found in the table,
        // and nothing is posted.
        const nlohmann::json envelope = nlohmann::json::parse(request, nullptr, false);
        const std::string op = envelope.is_object() ? envelope.value("op", std::string()) : std::string();
        const auto path = paths.find(op);
        if (path == paths.end())
            return std::string();

        PeltoTestForm form;
        form.jsonSecure = request;
        // Registration and termination run without a session and pass an empty ID. The field is
        // then left out rather than sent empty.
        if (!appId.empty())
            form.jsonId = appId;
        // The flag decides, not the blob's length, so an empty blob can still be sent as a field
        // of its own.
        if (withBlob)
            form.blob = blob;
        // The address, credential and CA file are asked of the server object for every post, so
        // values that change with a restart are picked up.
        const PeltoTestFormReply reply
            = peltoTestPostForm(manager, QUrl(server->baseUrl() + QString::fromStdString(path->second)),
                                server->credential().toUtf8(), server->caFile(), form);
        // A refusal by the service arrives as a normal body with a code in it. A network error or
        // any status other than 200 becomes an empty string, so the two can be told apart.
        const bool ok = reply.error == QNetworkReply::NoError && reply.status == 200;
        return ok ? reply.body.toStdString() : std::string();
    }

    // Posts a request; a refusal of its time that carries the server's time
    // is answered as the request framework does: the request is signed anew
    // in the learned time and posted once more.
    std::string postCorrected(const std::string &request, const std::string &appId, std::string *refusal = nullptr,
                              std::string *resigned = nullptr)
    {
        CFScope cf;
        const std::string first = post(request, appId);
        // Stored before the check, so the caller gets the first reply here even when that reply
        // was no refusal.
        if (refusal)
            *refusal = first;
        // This check has to come before the new signing. It is the only call that sees the
        // refusal, so the server's time can reach the core only through it. Any other reply goes
        // back to the caller as it came.
        if (peltoTimeRefusalCheck(cf(D(first)), nullptr) != 1)
            return first;
        int32_t st = 0;
        const std::string again = text(peltoResignRequest(cf(S(request)), &st));
        // If the core will not sign the request again, the caller gets the original refusal and
        // nothing more is sent.
        if (st != 1)
            return first;
        if (resigned)
            *resigned = again;
        // There is a single retry and its reply is not checked for another time refusal, so a
        // clock that stays wrong cannot cause a loop.
        return post(again, appId);
    }

    std::string appIdOf(PeltoSessionHandle h)
    {
        int32_t st = 0;
        return text(activeSessionGetAppID(h, &st), false);
    }

    // Registration of a new account, the way the registration service runs it.
    bool registerAccount(Account &a, bool correctClock = false)
    {
        CFScope cf;
        // Each account gets its own random key, kept as hex in the Account. openSession() must
        // later pass the same key together with the same password.
        CFDataRef key = cf(randomLocalKey());
        a.dbKey = text(dataToHex(key));
        PeltoRegistrationHandle h = 0;
        // No handle has to be closed on this early return. The last argument is 0 for a new
        // account; the test of a second device passes 1.
        if (peltoInitRegistrationWithPasshash(&h, cf(S(kSid)), cf(S(a.dbKey)), 0) != 1)
            return false;
        // From here on ok carries the result forward: after a failure the later steps are skipped,
        // but control still reaches the close at the end.
        bool ok = peltoUpdateRegistration(h, cf(S(a.uid)), cf(S(a.password)), cf(S("Linux")), cf(S("test box"))) == 1;
        int32_t st = 0;
        const std::string check = ok ? text(peltoCheckRegistrationString(h, &st)) : std::string();
        // The server is asked first whether the registration may go ahead. A refusal here means
        // that nothing is committed and the Account keeps only its user ID, password and database
        // key.
        ok = ok && st == 1 && peltoRegistrationProcessResult(cf(D(post(check, std::string())))) == 0;
        PeltoRegReceipt *r = ok ? peltoCommitRegistration(h, &st) : nullptr;
        if (r) {
            // The fields are copied out while the receipt is alive, because it is freed below.
            // They are all that a later openSession() has to rebuild the account from.
            a.userName = bytes(r->userName, false);
            a.appID = bytes(r->appID, false);
            a.wsSeed = bytes(r->wsSeed, false);
            a.privateKey = bytes(r->privateKey, false);
            a.ePrivateKey = bytes(r->ePrivateKey, false);
            a.userSigningKey = bytes(r->userSigningKey, false);
            a.lastAPID = num(r->lastAPID, false);
            for (CFIndex i = 0; i < CFArrayGetCount(r->keys); ++i) {
                const auto *k = static_cast<const PeltoKeyRecord *>(CFArrayGetValueAtIndex(r->keys, i));
                // The private halves are kept because a later session has to be handed the right
                // one to open a message.
                a.keys.push_back({num(k->identifier, false), bytes(k->privateKey, false), bytes(k->publicKey, false)});
            }
            const std::string request = text(r->requestText, false);
            // Only this second post creates the account on the server. The Account is already
            // filled by then, so its values count only if this function returns true.
            ok = peltoRegistrationProcessResult(
                     cf(D(correctClock ? postCorrected(request, std::string()) : post(request, std::string()))))
                == 0;
            freePeltoRegReceipt(&r);
        } else {
            ok = false;
        }
        // Reached on success and on failure alike, so a refused registration leaves no open
        // handle.
        peltoCloseRegistration(&h);
        return ok;
    }

    // Builds a session from the saved values without talking to the server. The clock test calls
    // it directly because it needs to hold the login request itself, which login() hides.
    PeltoSessionHandle openSession(const Account &a)
    {
        CFScope cf;
        PeltoSavedCtx *ctx = nullptr;
        initSavedCtxDisk(&ctx, cf(D(a.userName)), cf(D(a.appID)), cf(D(a.wsSeed)), cf(D(a.privateKey)),
                         cf(D(a.ePrivateKey)), cf(D(a.userSigningKey)), cf(numberFromLong(a.lastAPID)));
        int32_t st = 0;
        PeltoSessionHandle h = initSessionWithSavedCtxAndPasshash(ctx, cf(numberFromLong(260)), cf(S(kSid)),
                                                                 cf(S(a.password)), cf(S(a.dbKey)), &st);
        // The saved context is freed whether or not the session was opened, so the caller owns
        // nothing but the returned handle. A handle of 0 means there is no session.
        freeSavedCtx(&ctx);
        return st == 1 ? h : 0;
    }

    // Logs in; gives the server's key count through keyCount.
    PeltoSessionHandle login(const Account &a, long long *keyCount = nullptr)
    {
        PeltoSessionHandle h = openSession(a);
        if (!h)
            return 0;
        CFScope cf;
        int32_t st = 0;
        const std::string request = text(activeSessionLoginString(h, &st, cf(S("push")), 0, nullptr));
        int32_t code = -1;
        PeltoLoginReceipt *r = peltoLoginProcessResult(h, cf(D(post(request, appIdOf(h)))), &code);
        // A login counts only with a receipt, code 0 and a server time less than 60 seconds away
        // from this process's real clock.
        const bool ok = r && code == 0 && std::llabs(num(r->serverTime, false) - std::time(nullptr)) < 60;
        // The count is written whenever there is a receipt, even if the login then fails, and is
        // left alone otherwise. Callers start with -1 so that a real 0 can be told from no answer.
        if (r && keyCount)
            *keyCount = num(r->serverKeyCount, false);
        freePeltoLoginReceipt(&r);
        if (!ok) {
            // A session whose login failed is closed here, so a caller that gets 0 has nothing to
            // log out.
            logoutActiveSession(h);
            return 0;
        }
        return h;
    }

    // Runs a search for one user under an ID made from the name, "v-alice" for "alice"; the
    // request and the reply are matched through that ID. Returns null unless there is exactly one
    // result with status 0. The caller owns the returned storage and must free it with
    // PeltoUserStorageFree().
    PeltoUserStorage *findUser(PeltoSessionHandle h, const std::string &uid)
    {
        CFScope cf;
        CFStringRef id = cf(S("v-" + uid));
        if (activeSessionBeginUserValidationSearch(h, cf(S(uid)), cf(numberFromInt(1)), id) != 1)
            return nullptr;
        int32_t st = 0, code = -1;
        const std::string request = text(activeSessionGetUserValidationString(h, id, &st));
        CFMutableArrayRef results = peltoUserValidationResults(h, id, cf(D(post(request, appIdOf(h)))), &st, &code);
        PeltoUserStorage *user = nullptr;
        if (results && st == 1 && code == 0 && CFArrayGetCount(results) == 1) {
            auto *r = static_cast<PeltoUserValidatorResult *>(const_cast<void *>(CFArrayGetValueAtIndex(results, 0)));
            if (r->status == 0) {
                user = r->storage;
                // The storage is taken out of its result before the array is freed; otherwise the
                // caller would be left with a pointer to freed memory.
                r->storage = nullptr;
            }
        }
        freePeltoUserValidatorResultArray(results);
        return user;
    }

    // The group identifier of the session's account with one peer.
    std::string groupWith(PeltoSessionHandle h, PeltoUserStorage *peer)
    {
        int32_t st = 0;
        // Null callbacks make the array hold the bare pointer without retaining or releasing it.
        // The peer is a plain struct, not a CF object, and still belongs to the caller after the
        // array is released.
        CFMutableArrayRef members = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
        CFArrayAppendValue(members, peer);
        const std::string group = text(activeSessionGenerateVGroupID(h, members, &st));
        CFRelease(members);
        return group;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        server = std::make_unique<PeltoTestServerProcess>(dir.filePath(QStringLiteral("server")));
        // If the server does not start, Qt Test skips all the test slots, so they need not check
        // for a missing server.
        QVERIFY(server->start());
    }

    void cleanupTestCase()
    {
        // Open connections are dropped before the server they lead to is stopped.
        manager.clearConnectionCache();
        server.reset();
    }

    void messageRoundTripThroughTheCore()
    {
        // Only the user ID and password are given; registerAccount() fills in the rest.
        Account alice{"alice", "alice secret pw", {}, {}, {}, {}, {}, {}, {}, 0, {}};
        Account bob{"bobby", "bob secret pw", {}, {}, {}, {}, {}, {}, {}, 0, {}};
        QVERIFY(registerAccount(alice));
        QVERIFY(registerAccount(bob));
        // The same user ID cannot be registered twice.
        Account again{"alice", "other password", {}, {}, {}, {}, {}, {}, {}, 0, {}};
        QVERIFY(!registerAccount(again));

        // Bob logs in (no one-time key yet: the registration key is the fallback
        // key) and uploads five one-time keys.
        long long keyCount = -1;
        PeltoSessionHandle hb = login(bob, &keyCount);
        QVERIFY(hb != 0);
        QCOMPARE(keyCount, 0LL);
        {
            CFScope cf;
            PeltoKeygenReceipt *keys = activeSessionGenerateEcKeys(hb, cf(numberFromInt(5)), 0, 0, cf(numberFromInt(75)),
                                                                   cf(numberFromLong(std::time(nullptr))));
            QVERIFY(keys);
            for (CFIndex i = 0; i < CFArrayGetCount(keys->keys); ++i) {
                const auto *k = static_cast<const PeltoKeyRecord *>(CFArrayGetValueAtIndex(keys->keys, i));
                // Added to the registration keys already in the list. The private halves are
                // needed again after the restart, in a session that did not generate them.
                bob.keys.push_back({num(k->identifier, false), bytes(k->privateKey, false), bytes(k->publicKey, false)});
            }
            // The next openSession() passes this number on. With the old value the new session
            // would start from before these five keys.
            bob.lastAPID = num(keys->number, false);
            int32_t st = 0;
            const int32_t uploaded
                = peltoGetKeyUploadResult(hb, cf(D(post(text(keys->upload, false), appIdOf(hb)))), &st);
            freeKeygenReceipt(&keys);
            QCOMPARE(uploaded, 0);
        }
        // Fetched now and kept beyond this session: it later serves as the independent record
        // against which the sender of Alice's message is verified.
        PeltoUserStorage *aliceAtBob = findUser(hb, "alice");
        QVERIFY(aliceAtBob);
        QCOMPARE(logoutActiveSession(hb), 1);
        // A login reply carries the key count, so a new login shows what the server stored: 5,
        // since the registration key was not counted before either.
        hb = login(bob, &keyCount);
        QVERIFY(hb != 0);
        QCOMPARE(keyCount, 5LL);
        QCOMPARE(logoutActiveSession(hb), 1);

        // Alice sends Bob a text.
        PeltoSessionHandle ha = login(alice);
        QVERIFY(ha != 0);
        PeltoUserStorage *bobAtAlice = findUser(ha, "bobby");
        // Alice must see exactly one device for Bob, because he registered only once.
        QVERIFY(bobAtAlice && bobAtAlice->apps && CFArrayGetCount(bobAtAlice->apps) == 1);
        const std::string secret = "the server never reads this";
        std::string blob;
        std::string sid;
        {
            CFScope cf;
            int32_t st = 0;
            // The returned context names the message being composed. Every later encode call takes
            // it, until activeSessionEndEncode() ends it.
            CFStringRef ctx = cf(activeSessionBeginEncode(ha, 0, cf(S(groupWith(ha, bobAtAlice))), &st));
            QVERIFY(ctx);
            QCOMPARE(activeSessionEncodeSetText(ha, cf(S(secret)), ctx), 1);
            QCOMPARE(activeSessionEncodeSetTTL(ha, cf(numberFromLong(3600)), ctx), 1);
            QCOMPARE(activeSessionEncodeAddRecipient(ha, bobAtAlice, ctx), 1);
            PeltoComposeReceipt *receipt = activeSessionEncodeGetReceipt(ha, &st, cf(numberFromLong(std::time(nullptr))), ctx);
            QVERIFY(receipt);
            blob = bytes(receipt->blob, false);
            // The signed post names the message with an identifier of its
            // own, the same for every receipt of the message.
            const auto postIdOf = [](const std::string &request) {
                // The body is JSON text held as a string inside the envelope, so it has to be
                // parsed a second time.
                const nlohmann::json envelope = nlohmann::json::parse(request);
                return nlohmann::json::parse(envelope["body"].get<std::string>()).value("pid", std::string());
            };
            const std::string pid = postIdOf(text(receipt->request, false));
            QCOMPARE(pid.size(), size_t(33));
            // This second receipt is only compared and never posted, so Bob must later find
            // exactly one message.
            PeltoComposeReceipt *again = activeSessionEncodeGetReceipt(ha, &st, cf(numberFromLong(std::time(nullptr))), ctx);
            QVERIFY(again);
            QCOMPARE(postIdOf(text(again->request, false)), pid);
            freePeltoComposeReceipt(&again);
            int32_t code = -1;
            // The blob travels beside the signed request as its own field. The message ID comes
            // back in the server's reply, and Bob must find the same ID in his inbox.
            sid = text(peltoPostMessageResult(ha, cf(D(post(text(receipt->request, false), appIdOf(ha), blob, true))),
                                              &st, &code));
            freePeltoComposeReceipt(&receipt);
            activeSessionEndEncode(ha, ctx);
            QCOMPARE(code, 0);
            QVERIFY(!sid.empty());
        }
        PeltoUserStorageFree(&bobAtAlice);
        QCOMPARE(logoutActiveSession(ha), 1);

        // The accepted message survives a SIGKILL of the server.
        server->killHard();
        // Any connection kept open leads to the killed process. Clearing the cache makes the next
        // post connect to the new one.
        manager.clearConnectionCache();
        QVERIFY(server->start());

        // Bob checks, downloads, opens and acknowledges it.
        hb = login(bob);
        QVERIFY(hb != 0);
        int32_t st = 0, code = -1;
        CFScope cf;
        CFMutableArrayRef metas
            = peltoMessageCheckResults(hb, cf(D(post(text(activeSessionMessageCheckString(hb, &st)), appIdOf(hb)))), &st,
                                       &code);
        QVERIFY(metas);
        QCOMPARE(code, 0);
        QCOMPARE(CFArrayGetCount(metas), CFIndex(1));
        // Points into the metas array, so that array may be freed only after the last use of meta.
        auto *meta = static_cast<PeltoInboxMetaStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(metas, 0)));
        QCOMPARE(text(meta->msgID, false), sid);
        CFStringRef sidCF = cf(S(sid));
        const std::string body = post(text(activeSessionDownloadMsgString(hb, &st, sidCF)), appIdOf(hb));
        // The downloaded body is checked for an error code before it is treated as a message. The
        // same call gives 16 further down, once the message is gone.
        QCOMPARE(peltoMsgDownloadErrorCheck(hb, cf(D(body)), nullptr), 0);
        // The server must give back exactly the bytes that Alice posted, also after the hard kill.
        QVERIFY(body == blob);
        // The decode steps depend on each other: open the context, ask which key the message
        // names, set that key, unlock, read the details into meta, and only then take the text and
        // verify the sender.
        QCOMPARE(activeSessionOpenDecodeCtx(hb, meta, 1, cf(D(body))), 1);
        const long long keyId = num(activeSessionDecodeCtxGetKeyID(hb, sidCF, &st));
        const Key *key = nullptr;
        // The list holds the registration keys as well as the five uploaded ones, so the key is
        // chosen by its identifier and not by its position.
        for (const Key &k : bob.keys) {
            if (k.id == keyId)
                key = &k;
        }
        QVERIFY2(key, "the message names one of Bob's uploaded keys");
        QCOMPARE(activeSessionSetDecodeCtxKey(hb, sidCF, cf(D(key->sk)), cf(D(key->pk))), 1);
        QCOMPARE(activeSessionDecodeCtxUnlock(hb, sidCF, meta), 1);
        QCOMPARE(activeSessionDecodeGetUnlockMeta(hb, meta, cf(numberFromLong(std::time(nullptr)))), 1);
        QCOMPARE(text(activeSessionDecodeCachedText(hb, meta->bodyText, 1, sidCF, &st)), secret);
        // The device record comes from Bob's own earlier search and not from the message, so the
        // message cannot vouch for itself.
        PeltoAppStorage *aliceApp
            = static_cast<PeltoAppStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(aliceAtBob->apps, 0)));
        QCOMPARE(activeSessionDecodeVerifySender(hb, meta, aliceApp), 1);
        QCOMPARE(intFromNumber(meta->verifiedSender), 1);
        activeSessionCloseDecodeCtx(hb, sidCF);

        // Opening is told to the server, which keeps the earliest destruct time.
        const long long destruct = std::time(nullptr) + 3600;
        // The decode context is already closed; the acknowledgement needs only the message ID.
        // This is the first time reported for the message, so the server must answer with the same
        // value.
        const std::string openAck = text(activeSessionAckMsgOpenString(hb, sidCF, cf(numberFromLong(destruct)), &st));
        int32_t err = -1, second = 0;
        QCOMPARE(num(peltoOpenMsgAckResult(hb, cf(D(post(openAck, appIdOf(hb)))), &err, &second)), destruct);
        QCOMPARE(err, 0);

        // These elements are CF strings, so the array retains them, unlike the arrays of plain
        // structs that are made with null callbacks.
        CFMutableArrayRef ids = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
        CFArrayAppendValue(ids, sidCF);
        QCOMPARE(peltoProcessResultZeroType(cf(D(post(text(activeSessionAckDownloadString(hb, ids, &st)), appIdOf(hb))))),
                 0);
        CFRelease(ids);
        CFMutableArrayRef after
            = peltoMessageCheckResults(hb, cf(D(post(text(activeSessionMessageCheckString(hb, &st)), appIdOf(hb)))), &st,
                                       &code);
        QVERIFY(after);
        QCOMPARE(CFArrayGetCount(after), CFIndex(0));
        freeInboxMetaStorageArray(&after);
        // After the acknowledgement the message is gone from the server: the check lists nothing,
        // and asking for it by ID gives code 16.
        QCOMPARE(peltoMsgDownloadErrorCheck(hb, cf(D(post(text(activeSessionDownloadMsgString(hb, &st, sidCF)), appIdOf(hb)))),
                                            nullptr),
                 16);
        // Freed only here because meta, which points into this array, was in use until the sender
        // was verified.
        freeInboxMetaStorageArray(&metas);
        PeltoUserStorageFree(&aliceAtBob);

        // A replayed request of the session is refused.
        const std::string check = text(activeSessionMessageCheckString(hb, &st));
        // The very same text is posted twice. The first post gives 0, so the request itself is
        // valid, and the 9 on the second can only come from the repetition.
        QCOMPARE(nlohmann::json::parse(post(check, appIdOf(hb))).value("code", -1), 0);
        QCOMPARE(nlohmann::json::parse(post(check, appIdOf(hb))).value("code", -1), 9);
        QCOMPARE(logoutActiveSession(hb), 1);
    }

    void accountServicesThroughTheCore()
    {
        Account dave{"davey", "dave secret pw", {}, {}, {}, {}, {}, {}, {}, 0, {}};
        Account erin{"erinn", "erin secret pw", {}, {}, {}, {}, {}, {}, {}, 0, {}};
        QVERIFY(registerAccount(dave));
        QVERIFY(registerAccount(erin));
        CFScope cf;
        int32_t st = 0;

        // Erin blocks Dave by his user ID and finds him on her list.
        PeltoSessionHandle he = login(erin);
        QVERIFY(he != 0);
        const std::string block = text(activeSessionBlockUserString(he, cf(S("davey")), 0, &st));
        QCOMPARE(st, 1);
        QCOMPARE(peltoGetPrivacyFuncStatus(he, cf(D(post(block, appIdOf(he)))), &st), 0);
        activeSessionResetPrivacyTimestamp(he);
        const std::string list = text(activeSessionUpdatePListString(he, &st));
        QCOMPARE(peltoParsePrivacyList(he, cf(D(post(list, appIdOf(he)))), &st), 0);
        // The context belongs to the session: it is read before the logout and not freed here.
        PeltoActiveContext *context = activeSessionGetActiveContext(he, &st);
        QVERIFY(context && context->privacy.entries);
        QCOMPARE(CFArrayGetCount(context->privacy.entries), CFIndex(1));
        const auto *entry = static_cast<const PeltoPrivacyEntry *>(CFArrayGetValueAtIndex(context->privacy.entries, 0));
        QCOMPARE(text(entry->userId, false), std::string("davey"));

        // Sync mode and the account's devices.
        QCOMPARE(peltoSyncStatusResult(he, cf(D(post(text(activeSessionSyncStatusString(he, 1, &st)), appIdOf(he)))),
                                       nullptr),
                 0);
        int32_t code = -1;
        CFArrayRef self = peltoSelfQueryResult(he, cf(D(post(text(activeSessionGetSelfQueryString(he, &st)), appIdOf(he)))),
                                               &code, &st);
        QVERIFY(self);
        QCOMPARE(code, 0);
        QVERIFY(CFArrayGetCount(self) >= 1);
        const auto *first = static_cast<const PeltoUserSelf *>(CFArrayGetValueAtIndex(self, 0));
        QCOMPARE(first->flag, 1);
        freePeltoUserSelfArray(self);

        // Contact backup: none yet, then an upload that the server keeps.
        int32_t err = -1, second = 0;
        // Having no backup yet is not an error: the code is 0 all the same.
        PeltoBackup *none = peltoProcessBackupResult(he, cf(D(post(text(activeSessionGetBackupString(he, &st)), appIdOf(he)))),
                                                     &err, &second);
        QCOMPARE(err, 0);
        freePeltoBackup(&none);
        // An empty contact list is enough, as the test is about storing and fetching the backup,
        // not about its content.
        CFMutableArrayRef users = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
        PeltoBackup *backup = activeSessionCreateBackup(he, users, cf(numberFromLong(1)));
        CFRelease(users);
        QVERIFY(backup);
        // The bytes are copied out before the backup is freed. The same bytes then go into the
        // signed request and into the blob field, so the two agree.
        const std::string upload = bytes(activeSessionGetBackupUploadData(he, backup));
        freePeltoBackup(&backup);
        const std::string setBackup = text(activeSessionSetBackupString(he, cf(D(upload)), cf(numberFromLong(1))));
        PeltoBackup *stored = peltoProcessBackupResult(he, cf(D(post(setBackup, appIdOf(he), upload, true))), &err, &second);
        QCOMPARE(err, 0);
        freePeltoBackup(&stored);
        // A fresh request reads the backup back. Version 1, given at creation and at upload, must
        // return, which shows that the server stored it.
        PeltoBackup *fetched = peltoProcessBackupResult(
            he, cf(D(post(text(activeSessionGetBackupString(he, &st)), appIdOf(he)))), &err, &second);
        QCOMPARE(err, 0);
        QVERIFY(fetched);
        QCOMPARE(num(fetched->version, false), 1LL);
        freePeltoBackup(&fetched);
        QCOMPARE(logoutActiveSession(he), 1);

        // Dave now finds Erin not accepting messages from him.
        PeltoSessionHandle hd = login(dave);
        QVERIFY(hd != 0);
        CFStringRef id = cf(S("v-erin"));
        // The search is written out here because findUser() returns null for any status but 0 and
        // would hide the value to be checked.
        QCOMPARE(activeSessionBeginUserValidationSearch(hd, cf(S("erinn")), cf(numberFromInt(1)), id), 1);
        const std::string search = text(activeSessionGetUserValidationString(hd, id, &st));
        CFMutableArrayRef results = peltoUserValidationResults(hd, id, cf(D(post(search, appIdOf(hd)))), &st, &code);
        QVERIFY(results);
        QCOMPARE(CFArrayGetCount(results), CFIndex(1));
        // Erin is still found, as one result, but with status 11 instead of 0.
        QCOMPARE(static_cast<const PeltoUserValidatorResult *>(CFArrayGetValueAtIndex(results, 0))->status, 11);
        freePeltoUserValidatorResultArray(results);
        QCOMPARE(logoutActiveSession(hd), 1);

        // Termination without a session: a plain number; a wrong password first.
        const std::string wrong = text(suspendAccountStringExternal(cf(S("davey")), cf(S("not it")), cf(S(kSid)), &st));
        // This reply is compared as bare text because it is a number and not a JSON object. The
        // wrong password has to be tried first, since the right one ends the account.
        QCOMPARE(post(wrong, std::string()), std::string("13"));
        const std::string right = text(suspendAccountStringExternal(cf(S("davey")), cf(S(dave.password)), cf(S(kSid)), &st));
        QCOMPARE(post(right, std::string()), std::string("0"));
        // login() gives 0 for any failure, so this shows that the account can no longer be used
        // but not which step refused it.
        QCOMPARE(login(dave), PeltoSessionHandle(0));
    }

    // A machine clock two hours ahead: the server refuses the time and names
    // its own; the core learns the offset, the request signed anew passes,
    // its replay is still refused, and the message header is in server time.
    void clockTwoHoursAheadIsCorrectedByTheServersTime()
    {
        // The clock source and the offset are global to the core. A failing check returns from the
        // slot at once, so only a destructor is sure to restore them; otherwise the next test
        // would run two hours ahead.
        struct ClockBack {
            ~ClockBack()
            {
                peltoSetMachineClockSource(nullptr);
                peltoSetServerTimeOffset(0);
            }
        } clockBack;
        const int64_t ahead = 2 * 3600;
        peltoSetServerTimeOffset(0);
        // Only the core's clock is moved. std::time() in this test and in the server process still
        // gives real time, which the checks below rely on.
        peltoSetMachineClockSource([]() -> int64_t { return int64_t(std::time(nullptr)) + 2 * 3600; });

        // Registered by a device whose clock is off: its new device's key signs again.
        Account erin{"erin1", "erin secret pw", {}, {}, {}, {}, {}, {}, {}, 0, {}};
        Account frank{"frank", "frank secret pw", {}, {}, {}, {}, {}, {}, {}, 0, {}};
        QVERIFY(registerAccount(erin, true));
        // The learned offset must be about -7200, so adding the 7200 seconds of the shifted clock
        // leaves nearly 0. Five seconds are allowed for the time that the calls take.
        QVERIFY(std::llabs(peltoServerTimeOffset() + ahead) <= 5);
        QVERIFY(std::llabs(peltoServerTime() - int64_t(std::time(nullptr))) <= 5);
        // Passes without the correcting post, because the offset learned through Erin's
        // registration holds for the whole process.
        QVERIFY(registerAccount(frank));

        // A login signed in the machine's time is refused with the server's time.
        peltoSetServerTimeOffset(0);
        PeltoSessionHandle h = openSession(erin);
        QVERIFY(h != 0);
        CFScope cf;
        int32_t st = 0;
        const std::string request = text(activeSessionLoginString(h, &st, cf(S("push")), 0, nullptr));
        // The signed time must lie about 7200 seconds ahead. The limit is 7195, because real time
        // may move on between the signing and this check.
        QCOMPARE(nlohmann::json::parse(request)["t"].get<int64_t>() - int64_t(std::time(nullptr)) >= ahead - 5, true);
        std::string refusal, resigned;
        const std::string reply = postCorrected(request, appIdOf(h), &refusal, &resigned);
        const nlohmann::json refused = nlohmann::json::parse(refusal, nullptr, false);
        QVERIFY2(refused.is_object(), refusal.c_str());
        // Code 9 also stands for a replay, so the reason has to be checked as well.
        QCOMPARE(refused.value("code", -1), 9);
        QCOMPARE(refused.value("reason", std::string()), std::string("time"));
        QVERIFY(std::llabs(refused.value("now", int64_t(0)) - int64_t(std::time(nullptr))) <= 5);
        int64_t serverNow = 0;
        // The same refusal was already handled inside postCorrected(); it is checked again here
        // only to read out the server's time.
        QCOMPARE(peltoTimeRefusalCheck(cf(D(refusal)), &serverNow), 1);
        QCOMPARE(serverNow, refused.value("now", int64_t(0)));

        // The request signed anew: fresh time and nonce, the same body; accepted.
        const nlohmann::json first = nlohmann::json::parse(request), second = nlohmann::json::parse(resigned);
        // An unchanged body means that the server acts on the login as first asked. Only the time
        // and the nonce may differ.
        QCOMPARE(second["body"], first["body"]);
        QCOMPARE(second["dev"], first["dev"]);
        QVERIFY(second["n"] != first["n"]);
        QVERIFY(std::llabs(second["t"].get<int64_t>() - int64_t(std::time(nullptr))) <= 5);
        // A body the device did not sign is not signed anew.
        nlohmann::json forged = first;
        forged["body"] = "{\"pushId\":\"\",\"relogin\":0,\"verified\":[],\"pv\":\"00\"}";
        // Set to 1 beforehand, so the error code expected below must come from the refused call.
        st = 1;
        QVERIFY(!peltoResignRequest(cf(S(forged.dump())), &st));
        QCOMPARE(st, int32_t(PELTO_ERR_VALIDATION));

        int32_t code = -1;
        // The session built the first request, but the reply belongs to the one signed anew. The
        // session must accept it as its own login.
        PeltoLoginReceipt *receipt = peltoLoginProcessResult(h, cf(D(reply)), &code);
        QVERIFY(receipt);
        QCOMPARE(code, 0);
        freePeltoLoginReceipt(&receipt);

        // Replay protection stands: the accepted request once more is refused.
        const nlohmann::json replayed = nlohmann::json::parse(post(resigned, appIdOf(h)), nullptr, false);
        QCOMPARE(replayed.value("code", -1), 9);
        QCOMPARE(replayed.value("reason", std::string()), std::string("replay"));

        // Later requests go out in server time at once; so does the message header.
        PeltoUserStorage *frankAtErin = findUser(h, "frank");
        QVERIFY(frankAtErin);
        st = 0;
        CFStringRef ctx = cf(activeSessionBeginEncode(h, 0, cf(S(groupWith(h, frankAtErin))), &st));
        QVERIFY(ctx);
        QCOMPARE(activeSessionEncodeSetText(h, cf(S("in server time")), ctx), 1);
        QCOMPARE(activeSessionEncodeAddRecipient(h, frankAtErin, ctx), 1);
        PeltoComposeReceipt *composed
            = activeSessionEncodeGetReceipt(h, &st, cf(numberFromLong(std::time(nullptr))), ctx);
        QVERIFY(composed);
        const std::string blob = bytes(composed->blob, false);
        QVERIFY(blob.size() > 8 && blob.compare(0, 4, "PEM1") == 0);
        // The blob starts with four marker bytes and a four-byte header length, lowest byte first.
        // Bytes 44, 1, 0, 0 give 44 + 256 = 300, so the header would be the 300 bytes from
        // position 8. The casts to uint8_t matter: a plain char of 128 or more can be negative and
        // would spoil the sum.
        const uint32_t hlen = uint32_t(uint8_t(blob[4])) | uint32_t(uint8_t(blob[5])) << 8
            | uint32_t(uint8_t(blob[6])) << 16 | uint32_t(uint8_t(blob[7])) << 24;
        const nlohmann::json header = nlohmann::json::parse(blob.substr(8, hlen));
        // The header's time is compared with the real clock, not the shifted one; two hours of
        // error would show here.
        QVERIFY(std::llabs(header["t"].get<int64_t>() - int64_t(std::time(nullptr))) <= 5);
        const std::string posted = post(text(composed->request, false), appIdOf(h), blob, true);
        freePeltoComposeReceipt(&composed);
        activeSessionEndEncode(h, ctx);
        QCOMPARE(nlohmann::json::parse(posted, nullptr, false).value("code", -1), 0);
        PeltoUserStorageFree(&frankAtErin);
        QCOMPARE(logoutActiveSession(h), 1);
    }

    void wrongPasswordIsRefusedWithCode13()
    {
        Account carol{"carol", "carol secret pw", {}, {}, {}, {}, {}, {}, {}, 0, {}};
        QVERIFY(registerAccount(carol));
        // A second device of an existing account must know the password.
        CFScope cf;
        PeltoRegistrationHandle h = 0;
        // The last argument is 1 here, where registerAccount() passes 0 for a new account.
        QCOMPARE(peltoInitRegistrationWithPasshash(&h, cf(S(kSid)), cf(S(std::string(64, 'a'))), 1), 1);
        QCOMPARE(peltoUpdateRegistration(h, cf(S("carol")), cf(S("not carol's password")), cf(S("Linux")), cf(S("box"))), 1);
        int32_t st = 0;
        const std::string check = text(peltoCheckRegistrationString(h, &st));
        // The core builds the request without complaint, because it cannot judge the password. The
        // refusal comes from the server, as the 13 below.
        QCOMPARE(st, 1);
        QCOMPARE(peltoRegistrationProcessResult(cf(D(post(check, std::string())))), 13);
        // Nothing was committed, so closing the handle is all the cleanup there is.
        peltoCloseRegistration(&h);
    }
};

// Runs the tests with an event loop, which the network requests need, but without a display.
QTEST_GUILESS_MAIN(TestServerCore)
#include "tst_servercore.moc"
