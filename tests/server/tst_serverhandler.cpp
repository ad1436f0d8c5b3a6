// The request handler in-process: every endpoint's meaning, the envelope
// checks (device, signature, time window, nonce) and durability of the store.

#include "server/PeltoRequestHandler.h"
#include "PeltoWire.h"
#include "server/PeltoServerStore.h"
#include "testlib/PeltoTestDevice.h"
#include "server/PeltoWireCrypto.h"

#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

using Json = nlohmann::json;
// Both types travel through test data columns, std::string for texts and codes' reasons, json for
// the post identifiers of differing types, and QFETCH can only return types the metatype system
// knows.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(nlohmann::json)

class TestServerHandler : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run, and init() deletes the database files in it before each
    // test row. A reopen in the middle of a test therefore finds the data written so far.
    QTemporaryDir dir;
    std::unique_ptr<PeltoServerStore> store;
    // Works on a reference to the store, so it must be destroyed before the store is. openServer()
    // and cleanup() both keep that order.
    std::unique_ptr<PeltoRequestHandler> handler;
    // The server's clock in milliseconds, while requests carry seconds. init() does not set it
    // back, so a test that moves it leaves it moved for the tests after it; expectations have to
    // be written relative to now(), not as fixed times.
    int64_t nowMs = 1800000000000LL;

    int64_t now() const { return nowMs / 1000; }

    // Also stands for a server restart when a test calls it again: the handler and store objects
    // are new, and only what was written to the database file carries over.
    void openServer()
    {
        // The old handler goes first because it refers to the store that the next line replaces.
        // That replacement also destroys the old store before the file is opened again.
        handler.reset();
        store = std::make_unique<PeltoServerStore>();
        QVERIFY(store->open(dir.filePath("server.sqlite").toStdString()));
        handler = std::make_unique<PeltoRequestHandler>(*store);
        // The lambda reads nowMs at each use, so adding to nowMs in a test moves the server's time
        // at once without a new handler.
        handler->setClock([this] { return nowMs; });
    }

    Json send(const PeltoServerRequest &request)
    {
        const std::string reply = handler->handle(request);
        // The third argument turns off exceptions: text that is not JSON gives a discarded value,
        // which is wrapped under "raw" so that a failing comparison still has something to look
        // at. A bare number such as 13 does parse as JSON, so plain-number replies do not end up
        // there.
        Json parsed = Json::parse(reply, nullptr, false);
        if (parsed.is_discarded())
            return Json{{"raw", reply}};
        return parsed;
    }

    Json call(const PeltoTestDevice &device, const std::string &endpoint, const std::string &op, const Json &body,
              const std::string &blob = std::string())
    {
        // The request is signed at the server's current second, so it lies in the middle of the
        // time window. Two calls with the same body are two separate requests, not a replay.
        return send(device.request(endpoint, op, body, now(), blob));
    }

    // A reply without a code, such as a raw message body, yields -1000 instead of reading a
    // missing key, which is not allowed on a const json object.
    int code(const Json &reply) { return reply.contains("code") ? reply["code"].get<int>() : -1000; }

    // Runs the two steps of a registration in their order, the check and then the registration
    // itself. With existing set, the device joins an account that is already there. The first of
    // the keys becomes the fallback key, so keys = 3 leaves 2 one-time keys.
    void registerDevice(PeltoTestDevice &device, bool existing, int keys = 5)
    {
        QCOMPARE(code(call(device, "/registerUserCheck.php", "registerCheck", device.registerCheckBody(existing))), 0);
        QCOMPARE(code(call(device, "/registerUser.php", "registerUser", device.registerUserBody(existing, keys))), 0);
    }

    // Posts one message and returns its server ID, or an empty string when the post is refused.
    // Refusals are tested by passing the code to expect, so a caller that needs the ID leaves
    // expectCode at 0.
    std::string postMessage(const PeltoTestDevice &from, const std::vector<std::string> &to, const std::string &content,
                            int expectCode = 0)
    {
        const std::string blob = PeltoTestDevice::messageBlob(content);
        const Json body = {{"g", "group-1"}, {"type", "1x"}, {"ttl", 3600}, {"to", to},
                           {"bh", PeltoTestDevice::messageHash(blob)}, {"size", blob.size()}};
        const Json reply = call(from, "/postMessage.php", "post", body, blob);
        // QCOMPARE contains a plain return, which does not compile in a function returning a
        // string, so it sits in a lambda of its own. A mismatch is recorded as a failure and the
        // helper carries on.
        [&] { QCOMPARE(code(reply), expectCode); }();
        return reply.value("sid", std::string());
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        // SQLite keeps recent writes in the -wal file beside the database. All three files have to
        // go, or leftovers of the previous test could meet the new database.
        QFile::remove(dir.filePath("server.sqlite"));
        QFile::remove(dir.filePath("server.sqlite-wal"));
        QFile::remove(dir.filePath("server.sqlite-shm"));
        openServer();
    }

    void cleanup()
    {
        // Closes the database between tests, so that init() does not delete files that are still
        // open. The handler goes first, as it uses the store.
        handler.reset();
        store.reset();
    }

    void endpointTableHasEveryPath()
    {
        // The fixed count catches a path that is added or dropped without this test being changed;
        // the loop below checks that the list and isEndpoint() agree.
        QCOMPARE(PeltoRequestHandler::endpoints().size(), size_t(24));
        for (const std::string &path : PeltoRequestHandler::endpoints())
            QVERIFY(PeltoRequestHandler::isEndpoint(path));
        QVERIFY(!PeltoRequestHandler::isEndpoint("/index.php"));
    }

    void registerLoginSendReceive()
    {
        PeltoTestDevice alice("alice", "alice password");
        PeltoTestDevice bob("bob", "bob password");
        registerDevice(alice, false, 3);
        registerDevice(bob, false, 3);

        // The user ID is taken now.
        PeltoTestDevice otherAlice("alice", "x");
        // The password does not matter here: a check with existing = false asks for a free user
        // ID, and this one is already registered.
        QCOMPARE(code(call(otherAlice, "/registerUserCheck.php", "registerCheck", otherAlice.registerCheckBody(false))),
                 int(PeltoWire::Code::UsernameInUse));

        Json login = call(alice, "/doLogin.php", "login",
                          {{"pushId", ""}, {"relogin", 0}, {"verified", Json::array()}, {"pv", alice.pv}});
        QCOMPARE(code(login), 0);
        QCOMPARE(login["now"].get<int64_t>(), now());
        QCOMPARE(login["pwChanged"].get<int>(), 0);
        QCOMPARE(login["keyCount"].get<int>(), 2);   // the first key is the fallback key

        // Bob registered keys 1 to 3, with 1 as the fallback, so two one-time keys are there. Four
        // more make 6; the count leaves the fallback key out.
        Json rotate = call(bob, "/rotateKey.php", "rotateKey", {{"keys", bob.newKeys(4)}, {"fallback", 0}});
        QCOMPARE(code(rotate), 0);
        QCOMPARE(rotate["count"].get<int>(), 6);

        // Alice learns Bob's devices; one one-time key is handed out and spent.
        Json users = call(alice, "/getUserInfo.php", "validate", {{"mode", "update"}, {"users", {bob.uh, alice.uh}}});
        QCOMPARE(code(users), 0);
        QCOMPARE(users["users"].size(), size_t(2));
        // The answer keeps the order of the question: Bob was asked for first, so he is entry 0
        // and Alice entry 1.
        const Json &bobEntry = users["users"][0];
        QCOMPARE(bobEntry["uid"].get<std::string>(), std::string("bob"));
        QCOMPARE(bobEntry["status"].get<int>(), 0);
        QCOMPARE(bobEntry["devices"].size(), size_t(1));
        QCOMPARE(bobEntry["devices"][0]["appId"].get<std::string>(), bob.appId);
        // One-time keys go out from the lowest ID. ID 1 is the fallback key, held back as long as
        // a one-time key is left, so the first one out is 2.
        QCOMPARE(bobEntry["devices"][0]["otk"]["id"].get<int64_t>(), int64_t(2));
        // Alice's own entry never lists the asking device.
        QCOMPARE(users["users"][1]["devices"].size(), size_t(0));

        const std::string sid = postMessage(alice, {bob.appId}, "ciphertext for bob");
        QVERIFY(!sid.empty());

        Json check = call(bob, "/newMessageCheck.php", "check", Json::object());
        QCOMPARE(code(check), 0);
        QCOMPARE(check["msgs"].size(), size_t(1));
        const Json &msg = check["msgs"][0];
        QCOMPARE(msg["sid"].get<std::string>(), sid);
        QCOMPARE(msg["from"].get<std::string>(), alice.uh);
        QCOMPARE(msg["fromApp"].get<std::string>(), alice.appId);
        QCOMPARE(msg["g"].get<std::string>(), std::string("group-1"));
        QCOMPARE(msg["ttl"].get<int>(), 3600);
        QCOMPARE(msg["t"].get<int64_t>(), now());
        QCOMPARE(check["keyReplenish"].get<int>(), 1);

        // Only the recipient sees or fetches it.
        QCOMPARE(call(alice, "/newMessageCheck.php", "check", Json::object())["msgs"].size(), size_t(0));
        // A message that exists but is addressed to another device gives the same answer as one
        // that does not exist, even to its sender.
        QCOMPARE(code(call(alice, "/downloadMessage.php", "download", {{"sid", sid}})), int(PeltoWire::Code::Empty));

        // A download replies with the bare message bytes, not with JSON, so it goes to the handler
        // directly instead of through send(), which would wrap it.
        const std::string body = handler->handle(bob.request("/downloadMessage.php", "download", {{"sid", sid}}, now()));
        QCOMPARE(body, PeltoTestDevice::messageBlob("ciphertext for bob"));

        // Acknowledging takes the message out of this device's queue, and a later download by the
        // same device finds nothing. The client must therefore have the body stored before it
        // acknowledges.
        QCOMPARE(code(call(bob, "/ackMessage.php", "ack", {{"sids", {sid}}})), 0);
        QCOMPARE(call(bob, "/newMessageCheck.php", "check", Json::object())["msgs"].size(), size_t(0));
        QCOMPARE(code(call(bob, "/downloadMessage.php", "download", {{"sid", sid}})), int(PeltoWire::Code::Empty));

        // Opening: the earliest destruct time of the account is kept.
        Json open = call(bob, "/newMessageCheck.php", "openAck", {{"sid", sid}, {"destruct", now() + 50}});
        // The message was acknowledged above, yet its ID is still known for opening: the destruct
        // time does not depend on the queue entry.
        QCOMPARE(code(open), 0);
        QCOMPARE(open["destruct"].get<int64_t>(), now() + 50);
        open = call(bob, "/newMessageCheck.php", "openAck", {{"sid", sid}, {"destruct", now() + 90}});
        // The later time, now + 90, is not an error; the reply simply gives the one that counts,
        // now + 50, so a second device learns the time set by the first.
        QCOMPARE(open["destruct"].get<int64_t>(), now() + 50);
        QCOMPARE(code(call(bob, "/newMessageCheck.php", "openAck", {{"sid", "unknown"}, {"destruct", 0}})),
                 int(PeltoWire::Code::Empty));
    }

    void keysRunOutToTheFallbackKey()
    {
        PeltoTestDevice alice("alice", "pw1");
        PeltoTestDevice bob("bob", "pw2");
        registerDevice(alice, false, 1);
        registerDevice(bob, false, 2);   // key 1 fallback, key 2 one-time
        // Each validate request in update mode hands out a key, so sending this same question
        // again walks through Bob's keys: 2, then 1, then 1 again.
        const Json ask = {{"mode", "update"}, {"users", {bob.uh}}};
        QCOMPARE(call(alice, "/getUserInfo.php", "validate", ask)["users"][0]["devices"][0]["otk"]["id"].get<int>(), 2);
        // Now only the fallback key is left, and it is not used up.
        QCOMPARE(call(alice, "/getUserInfo.php", "validate", ask)["users"][0]["devices"][0]["otk"]["id"].get<int>(), 1);
        QCOMPARE(call(alice, "/getUserInfo.php", "validate", ask)["users"][0]["devices"][0]["otk"]["id"].get<int>(), 1);
        // A new fallback key replaces it.
        PeltoTestDevice &b = bob;
        QCOMPARE(code(call(b, "/rotateKey.php", "rotateKey", {{"keys", b.newKeys(1)}, {"fallback", 1}})), 0);
        // newKeys() goes on from the keys made before, so the new one has ID 3. With no one-time
        // key left it is handed out at once, which shows that the fallback key was replaced.
        QCOMPARE(call(alice, "/getUserInfo.php", "validate", ask)["users"][0]["devices"][0]["otk"]["id"].get<int>(), 3);
        // Reusing an id is refused.
        QCOMPARE(code(call(b, "/rotateKey.php", "rotateKey", {{"keys", {b.keyWithId(2)}}, {"fallback", 0}})),
                 int(PeltoWire::Code::MaxKeys));
        // A key signed by somebody else is refused.
        Json forged = b.keyWithId(50);
        // Both keys have ID 50, so the ID itself is new and acceptable; only the signature comes
        // from the wrong account. The expected code differs from that of a reused ID, which tells
        // the two refusals apart.
        forged["sig"] = alice.keyWithId(50)["sig"];
        QCOMPARE(code(call(b, "/rotateKey.php", "rotateKey", {{"keys", {forged}}, {"fallback", 0}})),
                 int(PeltoWire::Code::ValidationError));
    }

    void secondDeviceOfAnAccount()
    {
        PeltoTestDevice alice("alice", "pw");
        PeltoTestDevice bob("bob", "pwb");
        registerDevice(alice, false);
        registerDevice(bob, false);
        // Made from alice, so it shares her account's identity and is a device with an app ID of
        // its own. A PeltoTestDevice made from name and password alone, like the intruder below,
        // has a different identity.
        PeltoTestDevice alice2(alice, 0);
        Json check = call(alice2, "/registerUserCheck.php", "registerCheck", alice2.registerCheckBody(true));
        QCOMPARE(code(check), 0);
        // The joining device gets the account's public identity key in the check, before it
        // registers.
        QCOMPARE(check["upk"].get<std::string>(), PeltoWireCrypto::toBase64(alice.identityPublic));
        QCOMPARE(code(call(alice2, "/registerUser.php", "registerUser", alice2.registerUserBody(true, 2))), 0);

        // A device whose certificate is not signed by the account's key is refused.
        PeltoTestDevice intruder("alice", "pw");
        QCOMPARE(code(call(intruder, "/registerUser.php", "registerUser", intruder.registerUserBody(true, 2))),
                 int(PeltoWire::Code::InvalidLogin));

        // Bob sees both of Alice's devices; Alice sees her other device.
        Json users = call(bob, "/getUserInfo.php", "validate", {{"mode", "update"}, {"users", {alice.uh}}});
        QCOMPARE(users["users"][0]["devices"].size(), size_t(2));
        users = call(alice, "/getUserInfo.php", "validate", {{"mode", "update"}, {"users", {alice.uh}}});
        // Alice has two devices, but the asking one is left out, so only alice2 remains. Bob,
        // asking above, saw both.
        QCOMPARE(users["users"][0]["devices"].size(), size_t(1));
        QCOMPARE(users["users"][0]["devices"][0]["appId"].get<std::string>(), alice2.appId);

        // A message to both of Alice's devices and Bob's: queued per device.
        const std::string sid = postMessage(alice, {bob.appId, alice2.appId}, "to all");
        QCOMPARE(call(alice2, "/newMessageCheck.php", "check", Json::object())["msgs"].size(), size_t(1));
        // Bob's acknowledgement clears his own queue entry only; the next line still finds the
        // message waiting for alice2. A message may not be dropped while another recipient has yet
        // to fetch it.
        QCOMPARE(code(call(bob, "/ackMessage.php", "ack", {{"sids", {sid}}})), 0);
        QCOMPARE(call(alice2, "/newMessageCheck.php", "check", Json::object())["msgs"].size(), size_t(1));

        // Suspending the second device: its requests are refused from now on.
        QCOMPARE(code(call(alice, "/doSuspend.php", "suspendDevice", {{"appId", alice2.appId}})), 0);
        QCOMPARE(code(call(alice2, "/newMessageCheck.php", "check", Json::object())),
                 int(PeltoWire::Code::DeviceNotInAccount));
        // Bob's device exists and is active, but a device can only suspend devices of its own
        // account. The code is the same one a suspended device gets for its own requests.
        QCOMPARE(code(call(alice, "/doSuspend.php", "suspendDevice", {{"appId", bob.appId}})),
                 int(PeltoWire::Code::DeviceNotInAccount));
        Json self = call(alice, "/getSelfInfo.php", "self", Json::object());
        // A suspended device stays in the list with active = 0 instead of disappearing, so the
        // owner still sees both.
        QCOMPARE(self["devices"].size(), size_t(2));
        for (const Json &device : self["devices"])
            QCOMPARE(device["active"].get<int>(), device["appId"] == alice2.appId ? 0 : 1);
    }

    void passwords()
    {
        PeltoTestDevice alice("alice", "right");
        registerDevice(alice, false);
        PeltoTestDevice wrong("alice", "wrong");
        // The user ID exists and only the verifier is wrong, hence InvalidLogin; a name that was
        // never registered gives InvalidId below.
        QCOMPARE(code(call(wrong, "/registerUserCheck.php", "registerCheck", wrong.registerCheckBody(true))),
                 int(PeltoWire::Code::InvalidLogin));
        PeltoTestDevice nobody("nobody", "x");
        QCOMPARE(code(call(nobody, "/registerUserCheck.php", "registerCheck", nobody.registerCheckBody(true))),
                 int(PeltoWire::Code::InvalidId));

        // A login with an old verifier is accepted but told the password changed.
        Json login = call(alice, "/doLogin.php", "login",
                          {{"pushId", "p"}, {"relogin", 1}, {"verified", Json::array()},
                           {"pv", PeltoTestDevice::verifier("wrong")}});
        QCOMPARE(code(login), 0);
        QCOMPARE(login["pwChanged"].get<int>(), 1);

        const std::string escrow = "new sealed identity";
        const Json change = {{"pvOld", PeltoTestDevice::verifier("wrong")}, {"pvNew", PeltoTestDevice::verifier("new")},
                             {"bh", PeltoTestDevice::blobHash(escrow)}};
        // The old verifier is checked before anything is stored. The same upload then succeeds
        // with only pvOld corrected, so the hash and the blob were not the cause.
        QCOMPARE(code(call(alice, "/doChangePw.php", "changePw", change, escrow)), int(PeltoWire::Code::InvalidLogin));
        Json good = change;
        good["pvOld"] = alice.pv;
        QCOMPARE(code(call(alice, "/doChangePw.php", "changePw", good, escrow)), 0);
        // alice.pv still belongs to the first password, since the test device is not updated by
        // the change. It worked as pvOld a moment ago and is refused from here on.
        QCOMPARE(code(call(alice, "/doChangePw.php", "pwTakeover", {{"pv", alice.pv}})), int(PeltoWire::Code::InvalidLogin));
        QCOMPARE(code(call(alice, "/doChangePw.php", "pwTakeover", {{"pv", PeltoTestDevice::verifier("new")}})), 0);

        PeltoTestDevice changed("alice", "new");
        Json check = call(changed, "/registerUserCheck.php", "registerCheck", changed.registerCheckBody(true));
        QCOMPARE(code(check), 0);
        // The sealed identity uploaded with the new password is what a joining device now
        // receives. Verifier and escrow have to change together, or a device with the new password
        // would be given an identity sealed for the old one.
        QCOMPARE(check["uesc"].get<std::string>(), PeltoWireCrypto::toBase64(escrow));

        QCOMPARE(code(call(alice, "/doKill.php", "kill", {{"pv", alice.pv}})), int(PeltoWire::Code::InvalidLogin));
        QCOMPARE(code(call(alice, "/doKill.php", "kill", {{"pv", PeltoTestDevice::verifier("new")}})), 0);
        // The account is kept and marked after a kill, so its device is told that it is suspended,
        // not that it is unknown. A suspended account answers this way even though the verifier
        // sent here is outdated, too.
        QCOMPARE(code(call(alice, "/doLogin.php", "login",
                           {{"pushId", ""}, {"relogin", 0}, {"verified", Json::array()}, {"pv", alice.pv}})),
                 int(PeltoWire::Code::AccountSuspended));
    }

    void terminationWithoutSession()
    {
        PeltoTestDevice alice("alice", "pw");
        registerDevice(alice, false);
        // The reply is a plain decimal number, so it is compared as text and does not pass through
        // send(). The account to end is the one named by uh in the body, which need not be that of
        // the signing device.
        auto killx = [&](const std::string &uh, const std::string &pv) {
            return handler->handle(alice.request("/doKillx.php", "killx", {{"uh", uh}, {"pv", pv}}, now()));
        };
        // 13 is the number of InvalidLogin: wrongVerifiersMakeTheAccountWait() converts the same
        // reply and compares it with that code.
        QCOMPARE(killx(alice.uh, PeltoTestDevice::verifier("nope")), std::string("13"));
        QCOMPARE(killx(PeltoTestDevice::userHash("ghost"), alice.pv), std::string("2"));
        // This has to come after the two refusals, since it ends the account they rely on.
        QCOMPARE(killx(alice.uh, alice.pv), std::string("0"));
        PeltoServerRequest garbage;
        garbage.endpoint = "/doKillx.php";
        garbage.hasJsonSecure = true;
        garbage.jsonSecure = "not json";
        // Unreadable input is answered in the same plain form as everything else on this path, not
        // with a JSON error.
        QCOMPARE(handler->handle(garbage), std::string("9"));
    }

    void forgedAndReplayedRequests_data()
    {
        // Picks the case of the switch in the test. The reason is compared as well as the code,
        // because several rows share ValidationError and the code alone would not show which check
        // refused the request.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("expected");
        QTest::addColumn<std::string>("reason");
        QTest::newRow("replayed") << 0 << int(PeltoWire::Code::ValidationError) << std::string("replay");
        QTest::newRow("forged signature") << 1 << int(PeltoWire::Code::ValidationError) << std::string("signature");
        QTest::newRow("changed body") << 2 << int(PeltoWire::Code::ValidationError) << std::string("signature");
        QTest::newRow("too old") << 3 << int(PeltoWire::Code::ValidationError) << std::string("time");
        QTest::newRow("too far ahead") << 4 << int(PeltoWire::Code::ValidationError) << std::string("time");
        QTest::newRow("unknown device") << 5 << int(PeltoWire::Code::DeviceNotInAccount) << std::string("device");
        QTest::newRow("other app id") << 6 << int(PeltoWire::Code::DeviceNotInAccount) << std::string("app id");
        QTest::newRow("op on wrong path") << 7 << int(PeltoWire::Code::ValidationError) << std::string("operation");
        QTest::newRow("other device's key") << 8 << int(PeltoWire::Code::ValidationError) << std::string("signature");
    }

    void forgedAndReplayedRequests()
    {
        QFETCH(int, kind);
        QFETCH(int, expected);
        QFETCH(std::string, reason);
        PeltoTestDevice alice("alice", "pw");
        PeltoTestDevice bob("bob", "pw");
        registerDevice(alice, false);
        registerDevice(bob, false);
        // Starts as a valid request that the server would accept. The rows spoil one thing about
        // it or replace it, and the result is sent once after the switch.
        PeltoServerRequest r = alice.request("/newMessageCheck.php", "check", Json::object(), now());
        Json env = Json::parse(r.jsonSecure);
        switch (kind) {
        case 0:
            // The first sending is accepted and uses up the nonce. The send after the switch
            // repeats exactly the same bytes, and that one is refused.
            QCOMPARE(code(send(r)), 0);
            break;
        case 1: {
            std::string sig;
            QVERIFY(PeltoWireCrypto::fromBase64(env["sig"].get<std::string>(), sig));
            // The signature is decoded first so that one bit can be flipped in its sixth byte: it
            // keeps its length and remains valid base64, and so gets as far as the signature
            // check.
            sig[5] = static_cast<char>(sig[5] ^ 1);
            env["sig"] = PeltoWireCrypto::toBase64(sig);
            r.jsonSecure = env.dump();
            break;
        }
        case 2:
            // The body is a string inside the envelope and is covered by the signature. Replacing
            // it with other well-formed JSON leaves the old signature behind, so the check fails
            // there and not in the parser.
            env["body"] = "{\"x\":1}";
            r.jsonSecure = env.dump();
            break;
        case 3:
            // One second outside the window, as 300 seconds are still accepted in
            // timeWindowEdges(). The request is properly signed for its own time, so only its age
            // counts against it.
            r = alice.request("/newMessageCheck.php", "check", Json::object(), now() - 301);
            break;
        case 4:
            r = alice.request("/newMessageCheck.php", "check", Json::object(), now() + 301);
            break;
        case 5: {
            PeltoTestDevice stranger("carol", "pw");
            // Carol's device signs correctly but was never registered, so the server has no key to
            // check her signature with.
            r = stranger.request("/newMessageCheck.php", "check", Json::object(), now());
            break;
        }
        case 6:
            // The form's own app ID field now names Bob's device while the signed envelope still
            // names Alice's. Both have to agree.
            r.jsonId = bob.appId;
            break;
        case 7:
            // The signature covers the operation but the path decides which operations are
            // allowed; "check" belongs to /newMessageCheck.php.
            r = alice.request("/doLogin.php", "check", Json::object(), now());
            break;
        case 8: {
            // Bob signs a request that claims to come from Alice's device.
            PeltoTestDevice fake = bob;
            fake.appId = alice.appId;
            r = fake.request("/newMessageCheck.php", "check", Json::object(), now());
            break;
        }
        }
        const Json reply = send(r);
        QCOMPARE(code(reply), expected);
        QCOMPARE(reply.value("reason", std::string()), reason);
        // The real device keeps working.
        QCOMPARE(code(call(alice, "/newMessageCheck.php", "check", Json::object())), 0);
    }

    void timeWindowEdges()
    {
        PeltoTestDevice alice("alice", "pw");
        registerDevice(alice, false);
        // Both edges belong to the window: 300 seconds either way pass, and 301 are refused in the
        // test above.
        QCOMPARE(code(send(alice.request("/newMessageCheck.php", "check", Json::object(), now() - 300))), 0);
        QCOMPARE(code(send(alice.request("/newMessageCheck.php", "check", Json::object(), now() + 300))), 0);
        // A nonce is remembered for the whole window, even after the clock moves on.
        const std::string nonce(32, 'a');
        PeltoServerRequest r;
        r.endpoint = "/newMessageCheck.php";
        r.hasJsonSecure = true;
        r.jsonSecure = alice.envelope("check", Json::object(), now(), nonce);
        QCOMPARE(code(send(r)), 0);
        // The request is now 299 seconds old and still inside the window, so its age alone would
        // let it through. Only the remembered nonce stops it, which is why the reason must be
        // "replay" and not "time".
        nowMs += 299 * 1000;
        QCOMPARE(send(r).value("reason", std::string()), std::string("replay"));
    }

    void malformedRequests_data()
    {
        QTest::addColumn<std::string>("endpoint");
        QTest::addColumn<std::string>("jsonSecure");
        QTest::addColumn<bool>("present");
        // This row and the next differ only in the last column: the field is absent here, and
        // present without content there. Both must be refused.
        QTest::newRow("missing") << std::string("/doLogin.php") << std::string() << false;
        QTest::newRow("empty") << std::string("/doLogin.php") << std::string() << true;
        // The byte 0xff cannot occur in UTF-8, so this is not even valid text, and the parser must
        // take it without an exception escaping from the handler.
        QTest::newRow("garbage") << std::string("/doLogin.php") << std::string("\x01\xff garbage") << true;
        QTest::newRow("array") << std::string("/doLogin.php") << std::string("[1,2]") << true;
        // Built from objects: raw string literals would confuse moc.
        auto env = [](Json v, Json t, const std::string &n, const std::string &body) {
            return Json{{"v", v}, {"op", "registerCheck"}, {"dev", ""}, {"t", t}, {"n", n}, {"body", body}, {"sig", ""}}
                .dump();
        };
        const std::string zeros(32, '0');
        QTest::newRow("wrong version") << std::string("/registerUserCheck.php") << env(2, 1, zeros, "{}") << true;
        QTest::newRow("body not object") << std::string("/registerUserCheck.php") << env(1, 1, zeros, "[]") << true;
        QTest::newRow("field of wrong type") << std::string("/registerUserCheck.php") << env(1, "1", zeros, "{}") << true;
        QTest::newRow("bad nonce") << std::string("/registerUserCheck.php") << env(1, 1, "xyz", "{}") << true;
        QTest::newRow("no uh") << std::string("/registerUserCheck.php") << env(1, 1, zeros, "{\"existing\":0}") << true;
        QTest::newRow("unused path") << std::string("/getEnv.php") << env(1, 1, zeros, "{}") << true;
    }

    void malformedRequests()
    {
        QFETCH(std::string, endpoint);
        QFETCH(std::string, jsonSecure);
        QFETCH(bool, present);
        PeltoServerRequest r;
        r.endpoint = endpoint;
        r.hasJsonSecure = present;
        r.jsonSecure = jsonSecure;
        // All rows share one code, whether the fault is in the envelope, in the body or in the
        // path.
        QCOMPARE(code(send(r)), int(PeltoWire::Code::ValidationError));
    }

    void postRefusals()
    {
        PeltoTestDevice alice("alice", "pw");
        PeltoTestDevice bob("bob", "pw");
        registerDevice(alice, false);
        registerDevice(bob, false);
        const std::string blob = PeltoTestDevice::messageBlob("x");
        Json body = {{"g", "g"}, {"type", "1x"}, {"ttl", 60}, {"to", {bob.appId}},
                     {"bh", PeltoTestDevice::messageHash(blob)}, {"size", blob.size()}};
        // The accepted form, changed one thing at a time.
        std::string changedHead = blob;
        // Byte 10 lies in the part that the hash covers, and bh still describes the unchanged
        // blob, so the two no longer match.
        changedHead[10] = 'Z';
        QCOMPARE(code(call(alice, "/postMessage.php", "post", body, changedHead)), int(PeltoWire::Code::ValidationError));
        QCOMPARE(code(call(alice, "/postMessage.php", "post", body)), int(PeltoWire::Code::ValidationError));
        Json wrongSize = body;
        // Hash and blob are right here; the declared size is checked on its own against the bytes
        // that came in.
        wrongSize["size"] = 99;
        QCOMPARE(code(call(alice, "/postMessage.php", "post", wrongSize, blob)), int(PeltoWire::Code::ValidationError));
        Json stranger = body;
        // An app ID that no device registered. This gives NotActiveUser, unlike an empty list of
        // recipients, which counts as a malformed request.
        stranger["to"] = {"a" + std::string(32, '0')};
        QCOMPARE(code(call(alice, "/postMessage.php", "post", stranger, blob)), int(PeltoWire::Code::NotActiveUser));
        Json nobody = body;
        nobody["to"] = Json::array();
        QCOMPARE(code(call(alice, "/postMessage.php", "post", nobody, blob)), int(PeltoWire::Code::ValidationError));
        // Not a message body at all, or a header length past the end.
        const std::string notOurs = "GIF89a-not-a-message-body-at-all-but-long-enough-for-a-header-and-more-bytes";
        Json foreign = body;
        // Hash and size are made to fit the foreign bytes, so neither of them explains the
        // refusal; what remains is that the bytes are not in the message format.
        foreign["bh"] = PeltoTestDevice::blobHash(notOurs);
        foreign["size"] = notOurs.size();
        QCOMPARE(code(call(alice, "/postMessage.php", "post", foreign, notOurs)), int(PeltoWire::Code::ValidationError));
        std::string truncated = blob;
        // Sets a byte of the header length so high that the header would reach past the end of
        // this short blob. The length has to be checked against the blob's size before it is used
        // for reading.
        truncated[7] = '\x7f';
        Json tooLong = body;
        tooLong["bh"] = PeltoTestDevice::blobHash(truncated);
        QCOMPARE(code(call(alice, "/postMessage.php", "post", tooLong, truncated)), int(PeltoWire::Code::ValidationError));
        // The head hash is enough: a large body is not hashed whole.
        const std::string big = PeltoTestDevice::messageBlob(std::string(300000, 'c'));
        Json large = body;
        // messageHash() takes in the head only, and the server must cut at the same place: a hash
        // over all 300000 bytes and more would not match this one.
        large["bh"] = PeltoTestDevice::messageHash(big);
        large["size"] = big.size();
        const std::string sid = call(alice, "/postMessage.php", "post", large, big).value("sid", std::string());
        QVERIFY(!sid.empty());
        QCOMPARE(handler->handle(bob.request("/downloadMessage.php", "download", {{"sid", sid}}, now())), big);
        QCOMPARE(code(call(bob, "/ackMessage.php", "ack", {{"sids", {sid}}})), 0);
        // Nothing was queued by any refusal.
        QCOMPARE(call(bob, "/newMessageCheck.php", "check", Json::object())["msgs"].size(), size_t(0));
    }

    void privacyLists()
    {
        PeltoTestDevice alice("alice", "pw");
        PeltoTestDevice bob("bob", "pw");
        registerDevice(alice, false);
        registerDevice(bob, false);
        Json list = call(bob, "/getWhitelist.php", "getPrivacy", Json::object());
        QCOMPARE(list["mode"].get<int>(), 0);
        // A list that was never changed has time 0, which is the time to send with the first
        // change.
        QCOMPARE(list["time"].get<int64_t>(), int64_t(0));

        Json set = call(bob, "/setWhitelist.php", "setPrivacy", {{"action", "block"}, {"uh", alice.uh}, {"time", 0}});
        QCOMPARE(code(set), 0);
        const int64_t listTime = set["time"].get<int64_t>();
        // Each change stamps the list with the server's time. The device has to keep that value
        // and send it with its next change.
        QCOMPARE(listTime, now());
        postMessage(alice, {bob.appId}, "hi", PeltoWire::Code::NotAcceptingFromYou);
        Json users = call(alice, "/getUserInfo.php", "validate", {{"mode", "update"}, {"users", {bob.uh}}});
        // A blocked user sees the refusal in the entry's status while the request as a whole
        // succeeds. No devices are listed, so the asker gets no keys either.
        QCOMPARE(users["users"][0]["status"].get<int>(), int(PeltoWire::Code::NotAcceptingFromYou));
        QCOMPARE(users["users"][0]["devices"].size(), size_t(0));

        // A device with an older list must fetch it first.
        nowMs += 5000;
        QCOMPARE(code(call(bob, "/setWhitelist.php", "setPrivacy",
                           {{"action", "unblock"}, {"uh", alice.uh}, {"time", listTime - 1}})),
                 int(PeltoWire::Code::PrivacyListOutOfDate));
        QCOMPARE(code(call(bob, "/setWhitelist.php", "setPrivacy",
                           {{"action", "unblock"}, {"uh", alice.uh}, {"time", listTime}})),
                 0);
        postMessage(alice, {bob.appId}, "hi again");

        // Allow list: only listed users get through; switching empties the list.
        Json mode = call(bob, "/setUserProperty.php", "setMode", {{"mode", 1}, {"time", now()}});
        QCOMPARE(code(mode), 0);
        postMessage(alice, {bob.appId}, "hi", PeltoWire::Code::PrivacyNotAllowed);
        // In the allow mode, unblock puts the user on the list, whereas in mode 0 it takes the
        // user off. The action says who gets through, not whether an entry is added.
        QCOMPARE(code(call(bob, "/setWhitelist.php", "setPrivacy", {{"action", "unblock"}, {"uh", alice.uh}, {"time", now()}})),
                 0);
        list = call(bob, "/getWhitelist.php", "getPrivacy", Json::object());
        QCOMPARE(list["mode"].get<int>(), 1);
        // The inner braces make an array with a single object. The entry carries the readable user
        // ID as well as the hash, though only the hash was sent.
        QCOMPARE(list["list"], Json::array({{{"uh", alice.uh}, {"uid", "alice"}}}));
        postMessage(alice, {bob.appId}, "allowed now");
        // Alice was on the allow list a moment ago. If the entry stayed, going back to mode 0
        // would turn an allowed user into a blocked one.
        QCOMPARE(code(call(bob, "/setUserProperty.php", "setMode", {{"mode", 0}, {"time", now()}})), 0);
        QCOMPARE(call(bob, "/getWhitelist.php", "getPrivacy", Json::object())["list"].size(), size_t(0));

        QCOMPARE(code(call(bob, "/setUserProperty.php", "setSync", {{"on", 1}})), 0);
        QCOMPARE(call(bob, "/getSelfInfo.php", "self", Json::object())["sync"].get<int>(), 1);
    }

    void backupsAndLinkedIds()
    {
        PeltoTestDevice alice("alice", "pw");
        PeltoTestDevice bob("bob", "pw");
        registerDevice(alice, false);
        registerDevice(bob, false);
        // The whole reply is compared, so without a backup there must be no backup field at all,
        // just version 0. The first upload therefore uses version 1.
        QCOMPARE(call(alice, "/getContacts.php", "getBackup", Json::object()), Json({{"code", 0}, {"version", 0}}));
        const std::string v1 = "backup one";
        Json set = call(alice, "/setContacts.php", "setBackup",
                        {{"version", 1}, {"bh", PeltoTestDevice::blobHash(v1)}, {"size", v1.size()}}, v1);
        QCOMPARE(set, Json({{"code", 0}, {"version", 1}}));
        // An upload that is not newer gets the stored backup back.
        const std::string stale = "stale";
        // Version 1 is stored already, so the upload is not taken. The reply carries the stored
        // bytes, and a device that lost the race can merge them and try again with a higher
        // version.
        set = call(alice, "/setContacts.php", "setBackup",
                   {{"version", 1}, {"bh", PeltoTestDevice::blobHash(stale)}, {"size", stale.size()}}, stale);
        QCOMPARE(set["backup"].get<std::string>(), PeltoWireCrypto::toBase64(v1));
        Json get = call(alice, "/getContacts.php", "getBackup", Json::object());
        QCOMPARE(get["version"].get<int>(), 1);
        QCOMPARE(get["backup"].get<std::string>(), PeltoWireCrypto::toBase64(v1));

        // The letter e and the hex form of a 24-byte hash, 49 characters in total. The address
        // that matches no one further down has the same shape, so it gets as far as the lookup.
        const std::string mail = "e" + PeltoWireCrypto::toHex(PeltoWireCrypto::blake2b("pelto-email-v1:a@b.c", 24));
        QCOMPARE(code(call(alice, "/linkExternalID.php", "linkId",
                           {{"h", mail}, {"kind", 1}, {"link", 0}, {"sealed", PeltoWireCrypto::toBase64("s")}})),
                 0);
        // The same hash and sealed text from another account: an address belongs to the account
        // that linked it first.
        QCOMPARE(code(call(bob, "/linkExternalID.php", "linkId",
                           {{"h", mail}, {"kind", 1}, {"link", 0}, {"sealed", PeltoWireCrypto::toBase64("s")}})),
                 int(PeltoWire::Code::UsernameInUse));
        // The extra braces make q an array holding one object. Alice's address is found although
        // it was linked with kind 1 and is looked up with kind 2: the two operations number their
        // kinds differently.
        Json found = call(bob, "/getXUsers.php", "findUsers", {{"q", {{{"h", mail}, {"kind", 2}}}}, {"batch", "1"}});
        QCOMPARE(found["users"].size(), size_t(1));
        QCOMPARE(found["users"][0]["uh"].get<std::string>(), alice.uh);
        // Finding someone hands out no one-time key, so searching does not use up another user's
        // keys; the update mode of validate does that.
        QVERIFY(found["users"][0]["devices"][0]["otk"].is_null());
        Json search = call(bob, "/getUserInfo.php", "validate", {{"mode", "search"}, {"kind", 2}, {"q", mail}});
        QCOMPARE(search["users"].size(), size_t(1));
        QCOMPARE(code(call(bob, "/getUserInfo.php", "validate", {{"mode", "search"}, {"kind", 1}, {"q", bob.uh}})),
                 int(PeltoWire::Code::OwnUsernameSearch));
        // An ID that names no account is refused as an invalid ID; an
        // address that matches no one is an empty answer.
        const std::string nobody = PeltoTestDevice::userHash("nobody" + std::to_string(QRandomGenerator::global()->generate()));
        QCOMPARE(code(call(bob, "/getUserInfo.php", "validate", {{"mode", "search"}, {"kind", 1}, {"q", nobody}})),
                 int(PeltoWire::Code::InvalidId));
        Json unmatched = call(bob, "/getUserInfo.php", "validate",
                              {{"mode", "search"}, {"kind", 2}, {"q", "e" + std::string(48, 'a')}});
        QCOMPARE(code(unmatched), 0);
        QCOMPARE(unmatched["users"].size(), size_t(0));
        Json self = call(alice, "/getSelfInfo.php", "self", Json::object());
        QCOMPARE(self["linked"].size(), size_t(1));
        // The address is still unconfirmed, and yet both lookups above found it.
        QCOMPARE(self["linked"][0]["confirmed"].get<int>(), 0);
        // link = 1 removes the address and link = 0 adds it. The hash alone says which one is
        // meant, so the sealed text can be empty.
        QCOMPARE(code(call(alice, "/linkExternalID.php", "linkId",
                           {{"h", mail}, {"kind", 1}, {"link", 1}, {"sealed", ""}})),
                 0);
        QCOMPARE(call(alice, "/getSelfInfo.php", "self", Json::object())["linked"].size(), size_t(0));
    }

    void acceptedMessagesSurviveAReopen()
    {
        PeltoTestDevice alice("alice", "pw");
        PeltoTestDevice bob("bob", "pw");
        registerDevice(alice, false);
        registerDevice(bob, false);
        std::vector<std::string> sids;
        for (int i = 0; i < 5; ++i)
            sids.push_back(postMessage(alice, {bob.appId}, "message " + std::to_string(i)));
        // Same file, new store: devices, queue and message bodies must all come from disk,
        // otherwise Bob's next request would already be refused as coming from an unknown device.
        openServer();
        Json check = call(bob, "/newMessageCheck.php", "check", Json::object());
        QCOMPARE(check["msgs"].size(), size_t(5));
        for (int i = 0; i < 5; ++i) {
            // The messages come back in the order of posting. All five were posted in the same
            // second of the test clock, so their time alone could not give that order.
            QCOMPARE(check["msgs"][i]["sid"].get<std::string>(), sids[size_t(i)]);
            QCOMPARE(handler->handle(bob.request("/downloadMessage.php", "download", {{"sid", sids[size_t(i)]}}, now())),
                     PeltoTestDevice::messageBlob("message " + std::to_string(i)));
        }
    }
    void repeatedPostIsStoredOnce()
    {
        PeltoTestDevice alice("alice", "pw");
        PeltoTestDevice bob("bob", "pw");
        registerDevice(alice, false);
        registerDevice(bob, false);
        const std::string blob = PeltoTestDevice::messageBlob("once");
        // Chosen by the client and part of the body, so it stays the same when the post is
        // repeated. This is how the server recognises a retry, since nonce, time and signature all
        // differ.
        const std::string pid = PeltoTestDevice::newPostId();
        const Json body = {{"g", "group-1"}, {"type", "1x"}, {"ttl", 3600}, {"to", {bob.appId}},
                           {"bh", PeltoTestDevice::messageHash(blob)}, {"size", blob.size()}, {"pid", pid}};
        const Json first = call(alice, "/postMessage.php", "post", body, blob);
        QCOMPARE(code(first), 0);
        // The reply was lost; the retry is a new request (new nonce and
        // time) with the same body, after a restart of the server.
        openServer();
        nowMs += 7000;
        const Json retry = call(alice, "/postMessage.php", "post", body, blob);
        QCOMPARE(code(retry), 0);
        QCOMPARE(retry["sid"], first["sid"]);
        const Json check = call(bob, "/newMessageCheck.php", "check", Json::object());
        QCOMPARE(check["msgs"].size(), size_t(1));

        // The identifier belongs to its sender: another device may use the
        // same one, and a new identifier is a new message.
        PeltoTestDevice carol("carol", "pw");
        registerDevice(carol, false);
        // The body is the same down to the identifier, and only the sender differs. The lookup has
        // to use sender and identifier together.
        QVERIFY(call(carol, "/postMessage.php", "post", body, blob)["sid"] != first["sid"]);
        Json fresh = body;
        fresh["pid"] = PeltoTestDevice::newPostId();
        QVERIFY(call(alice, "/postMessage.php", "post", fresh, blob)["sid"] != first["sid"]);
        // One message from Alice's first post and its retry, one from Carol and one with the fresh
        // identifier.
        QCOMPARE(call(bob, "/newMessageCheck.php", "check", Json::object())["msgs"].size(), size_t(3));
    }

    void postIdIsRequired_data()
    {
        QTest::addColumn<Json>("pid");
        QTest::newRow("missing") << Json();
        QTest::newRow("too short") << Json("p123");
        // A number with 17 digits, so it is refused for its type and not for being as short as
        // p123.
        QTest::newRow("not text") << Json(12345678901234567LL);
        // 22 characters, well between the lengths of the short and the long row, so only the
        // slashes and dots are left to object to.
        QTest::newRow("bad characters") << Json("p0123456789abcdef/../x");
        QTest::newRow("too long") << Json(std::string(65, 'a'));
    }

    void postIdIsRequired()
    {
        QFETCH(Json, pid);
        PeltoTestDevice alice("alice", "pw");
        registerDevice(alice, false);
        const std::string blob = PeltoTestDevice::messageBlob("x");
        Json body = {{"g", "group-1"}, {"type", "1x"}, {"ttl", 3600}, {"to", {alice.appId}},
                     {"bh", PeltoTestDevice::messageHash(blob)}, {"size", blob.size()}};
        // The test device adds an identifier to a post without one; an
        // explicit null is sent as it stands.
        body["pid"] = pid;
        QCOMPARE(code(call(alice, "/postMessage.php", "post", body, blob)), int(PeltoWire::Code::ValidationError));
    }

    void wrongVerifiersMakeTheAccountWait_data()
    {
        // The operations that check a verifier and refuse a wrong one. Each must count failures,
        // or guessing could go on through the one that does not.
        QTest::addColumn<std::string>("op");
        QTest::newRow("registerCheck") << std::string("registerCheck");
        QTest::newRow("kill") << std::string("kill");
        QTest::newRow("pwTakeover") << std::string("pwTakeover");
        QTest::newRow("killx") << std::string("killx");
    }

    void wrongVerifiersMakeTheAccountWait()
    {
        QFETCH(std::string, op);
        PeltoTestDevice alice("alice", "pw");
        PeltoTestDevice bob("bob", "pw");
        registerDevice(alice, false);
        registerDevice(bob, false);
        const std::string wrong = PeltoTestDevice::verifier("guess");
        // The answer's code: JSON, or killx's plain number.
        auto attempt = [&](const PeltoTestDevice &who, const std::string &pv) {
            if (op == "registerCheck") {
                Json body = who.registerCheckBody(true);
                body["pv"] = pv;
                return send(who.request("/registerUserCheck.php", op, body, now()));
            }
            if (op == "killx") {
                const std::string reply = handler->handle(
                    who.request("/doKillx.php", op, {{"uh", who.uh}, {"pv", pv}}, now()));
                // The plain number is put into an object so that code() can read it like the other
                // replies.
                return Json{{"code", std::stoi(reply)}};
            }
            return call(who, op == "kill" ? "/doKill.php" : "/doChangePw.php", op, {{"pv", pv}});
        };
        // Runs one time fewer than the limit. With a limit of 5 these would be guesses 1 to 4, and
        // the single attempt after the loop the fifth, which starts the wait.
        for (int64_t i = 1; i < PeltoRequestHandler::freeVerifierFailures; ++i)
            QCOMPARE(code(attempt(alice, wrong)), int(PeltoWire::Code::InvalidLogin));
        // The guess that reaches the limit is still told it is wrong; from
        // then on nothing is checked until the wait is over.
        QCOMPARE(code(attempt(alice, wrong)), int(PeltoWire::Code::InvalidLogin));
        // Even the right verifier is turned away during the wait. Answering it differently from a
        // wrong one would let guessing continue.
        const Json waiting = attempt(alice, alice.pv);
        QCOMPARE(code(waiting), int(PeltoWire::Code::RateLimit));
        // The clock has not moved since the wait began, so the full first delay is still to come.
        // The killx reply is a bare number and has no room for this field.
        if (op != "killx")
            QCOMPARE(waiting["retryAfter"].get<int64_t>(), PeltoRequestHandler::firstDelaySeconds);
        QCOMPARE(code(attempt(alice, wrong)), int(PeltoWire::Code::RateLimit));

        // Another account is not affected.
        QCOMPARE(code(attempt(bob, wrong)), int(PeltoWire::Code::InvalidLogin));

        // One more wrong guess after the wait doubles it.
        nowMs += PeltoRequestHandler::firstDelaySeconds * 1000;
        // Exactly at the end of the delay guesses are checked again, so the two attempts made
        // during the wait did not lengthen it.
        QCOMPARE(code(attempt(alice, wrong)), int(PeltoWire::Code::InvalidLogin));
        nowMs += PeltoRequestHandler::firstDelaySeconds * 1000;
        // The second wait is twice the first. With a first delay of 30 seconds it would be 60, so
        // after 30 the account is still waiting, and the next step of 30 ends it.
        QCOMPARE(code(attempt(alice, alice.pv)), int(PeltoWire::Code::RateLimit));

        // After the wait the right verifier works and clears the count.
        nowMs += PeltoRequestHandler::firstDelaySeconds * 1000;
        QCOMPARE(code(attempt(alice, alice.pv)), 0);
        // Only these two leave the account usable after a success; kill and killx have just ended
        // it.
        if (op == "registerCheck" || op == "pwTakeover") {
            QCOMPARE(code(attempt(alice, wrong)), int(PeltoWire::Code::InvalidLogin));
            // If the earlier failures still counted, the wrong guess just before would have
            // started another wait and this attempt would get RateLimit.
            QCOMPARE(code(attempt(alice, alice.pv)), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestServerHandler)
#include "tst_serverhandler.moc"
