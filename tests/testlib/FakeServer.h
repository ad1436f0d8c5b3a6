// A small in-process stand-in for the messaging server: it checks and answers
// request texts the way WIRE.md describes, so the core can be tested end to end
// without a network. It also records everything it was sent.
#ifndef PELTO_TEST_FAKESERVER_H
#define PELTO_TEST_FAKESERVER_H

#include <sodium.h>

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Plays the server's side of the protocol in memory, one request per call of handle. Each request
// first passes check, which parses the envelope and settles who signed it; only then does the
// branch for its op read or change the maps. A device has to come in through registerUser before
// its other signed requests are accepted, since its stored dsk verifies them. A message then goes
// from post into one queue per recipient, is listed by the op "check", fetched by "download" and
// dropped by "ack". Nothing is locked, so calls must come one at a time.
class FakeServer
{
public:
    using json = nlohmann::json;

    // Holds key entries as the client sent them. Those in otks are handed out once each, oldest
    // first; fallback is given when otks is empty and stays in place, so it can go out repeatedly.
    struct Device {
        std::string uh, appId;
        std::string dsk, dbk, cert;  // base64
        std::vector<json> otks;
        json fallback;
    };
    // The server interprets neither pv nor uesc: pv is compared as text, and uesc is returned
    // unchanged to whoever presents the matching pv.
    struct Account {
        std::string uid, upk, pv, uesc;
    };
    // One recipient's copy of a message's details. The blob itself is kept once in blobs under
    // sid, however many queues name it.
    struct Queued {
        std::string sid, from, fromApp, g, type;
        long long t = 0, ttl = 0;
    };

    std::map<std::string, Account> accounts;    // by uh
    std::map<std::string, Device> devices;      // by appId
    std::map<std::string, std::vector<Queued>> queues;  // by appId
    std::map<std::string, std::string> blobs;   // by sid
    // Entries are "dev/n" and are never removed, so a repeated request stays refused for the life
    // of this object, while two devices may use the same nonce.
    std::set<std::string> nonces;
    std::vector<std::string> seen;              // every request text and blob it received
    int nextSid = 1;

    static std::string b64(const std::string &s)
    {
        // The encoded length counts the terminating null that libsodium writes, which the resize
        // below cuts off: 32 bytes need 45 characters here and leave 44.
        std::string out(sodium_base64_encoded_len(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(&out[0], out.size(), reinterpret_cast<const unsigned char *>(s.data()), s.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1);
        return out;
    }
    static std::string unb64(const std::string &s)
    {
        // Decoded bytes are always fewer than the base64 characters, so the text's own size is
        // room enough. Malformed text gives an empty string, which verify then rejects by its
        // length.
        std::string out(s.size(), '\0');
        size_t len = 0;
        if (sodium_base642bin(reinterpret_cast<unsigned char *>(&out[0]), out.size(), s.data(), s.size(), nullptr,
                              &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
            return std::string();
        out.resize(len);
        return out;
    }
    static bool verify(const std::string &pkB64, const std::string &text, const std::string &sigB64)
    {
        const std::string pk = unb64(pkB64), sig = unb64(sigB64);
        // The sizes are tested first because libsodium reads exactly 32 key bytes and 64 signature
        // bytes, whatever the strings hold.
        return pk.size() == 32 && sig.size() == 64 &&
               crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.data()),
                                           reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                                           reinterpret_cast<const unsigned char *>(pk.data())) == 0;
    }
    // Hashes only the first n bytes of s, so n must not exceed s.size(). The result is 64
    // lowercase hex digits; the 65th character is room for the terminating null.
    static std::string hexHash(const std::string &s, size_t n)
    {
        std::vector<unsigned char> h(32);
        crypto_generichash(h.data(), 32, reinterpret_cast<const unsigned char *>(s.data()), n, nullptr, 0);
        std::string out(65, '\0');
        sodium_bin2hex(&out[0], out.size(), h.data(), 32);
        out.resize(64);
        return out;
    }

    // Checks the envelope; on success gives op, dev and the parsed body, else a refusal code.
    int check(const std::string &request, std::string &op, std::string &dev, json &body)
    {
        // Recorded before any test, so seen also holds the requests that are refused.
        seen.push_back(request);
        json env = json::parse(request, nullptr, false);
        // Parsing with exceptions off yields a discarded value for bad text, and indexing a
        // missing "body" yields null, so both end as code 9 instead of a throw.
        if (env.is_discarded() || !env.is_object() || env.value("v", 0) != 1 || !env["body"].is_string())
            return 9;
        op = env.value("op", "");
        dev = env.value("dev", "");
        const std::string bodyText = env["body"].get<std::string>();
        body = json::parse(bodyText, nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return 9;
        // These two return before the device lookup, signature, time and nonce tests, so dev is
        // unproven for them.
        if (op == "registerCheck" || op == "killx")
            return 0;
        std::string dsk;
        // A device being registered is not in the map yet, so its request is verified with the dsk
        // it brings along; dev must equal the appId in the body.
        if (op == "registerUser") {
            if (dev != body.value("appId", ""))
                return 9;
            dsk = body.value("dsk", "");
        } else {
            auto it = devices.find(dev);
            if (it == devices.end())
                return 5;
            dsk = it->second.dsk;
        }
        const long long t = env.value("t", 0LL);
        const std::string n = env.value("n", "");
        // The signature covers the body exactly as it was sent, so the text must be built from
        // bodyText; dumping the parsed body again could change its bytes.
        const std::string text =
            "PELTO-REQ-1\n" + op + "\n" + dev + "\n" + std::to_string(t) + "\n" + n + "\n" + bodyText;
        if (!verify(dsk, text, env.value("sig", "")))
            return 9;
        // Clocks may differ by up to 300 seconds either way: a request stamped 300 seconds ago
        // passes, one stamped 301 seconds ago does not.
        if (std::llabs(t - static_cast<long long>(std::time(nullptr))) > 300)
            return 9;
        // Tested last, so a request refused for its signature or time does not use up its nonce.
        if (n.size() != 32 || !nonces.insert(dev + "/" + n).second)
            return 9;
        return 0;
    }

    // With giveKeys set, each call takes one entry from every listed device's otks, so asking is
    // not free of effects. The requester's own device is left out, and otk is null when a device
    // has neither kind of key.
    json userEntry(const std::string &uh, const std::string &requester, bool giveKeys)
    {
        auto it = accounts.find(uh);
        if (it == accounts.end())
            return json{{"uh", uh}, {"uid", ""}, {"status", 24}, {"upk", ""}, {"devices", json::array()}};
        json devs = json::array();
        for (auto &d : devices) {
            if (d.second.uh != uh || d.first == requester)
                continue;
            json otk = nullptr;
            if (giveKeys) {
                if (!d.second.otks.empty()) {
                    otk = d.second.otks.front();
                    d.second.otks.erase(d.second.otks.begin());
                } else if (!d.second.fallback.is_null()) {
                    otk = d.second.fallback;
                }
            }
            devs.push_back({{"appId", d.first}, {"dsk", d.second.dsk}, {"dbk", d.second.dbk},
                            {"cert", d.second.cert}, {"otk", otk}});
        }
        return json{{"uh", uh}, {"uid", it->second.uid}, {"status", 0}, {"upk", it->second.upk}, {"devices", devs}};
    }

    // Answers one request; blob is the "blob" part, or empty.
    std::string handle(const std::string &request, const std::string &blob = std::string())
    {
        std::string op, dev;
        json body;
        const int refused = check(request, op, dev, body);
        if (!blob.empty())
            seen.push_back(blob);
        if (refused)
            return json{{"code", refused}}.dump();
        if (op == "registerCheck") {
            const std::string uh = body.value("uh", "");
            auto it = accounts.find(uh);
            // For a new account the answer is 0 when uh is free and 6 when it is taken; an
            // existing one gets 2 when unknown and 13 when pv differs.
            if (body.value("existing", 0) == 0)
                return json{{"code", it == accounts.end() ? 0 : 6}}.dump();
            if (it == accounts.end())
                return json{{"code", 2}}.dump();
            if (body.value("pv", "") != it->second.pv)
                return json{{"code", 13}}.dump();
            return json{{"code", 0}, {"upk", it->second.upk}, {"uesc", it->second.uesc}}.dump();
        }
        if (op == "registerUser") {
            const std::string uh = body.value("uh", "");
            Account &a = accounts[uh];
            if (body.value("existing", 0) == 0) {
                a.uid = body.value("uid", "");
                a.upk = body.value("upk", "");
                a.pv = body.value("pv", "");
                a.uesc = body.value("uesc", "");
            }
            const std::string appId = body.value("appId", "");
            std::string dbkRaw = unb64(body.value("dbk", "")), dskRaw = unb64(body.value("dsk", ""));
            const std::string certText = "PELTO-DEV-1\n" + uh + "\n" + appId + "\n" + body.value("dbk", "") + "\n" +
                                         body.value("dsk", "");
            // The certificate must be signed by the account's key. When existing is not 0 that is
            // the stored upk, so a further device has to prove it holds the same account secret.
            if (!verify(a.upk, certText, body.value("cert", "")))
                return json{{"code", 13}}.dump();
            Device d;
            d.uh = uh;
            d.appId = appId;
            d.dsk = body.value("dsk", "");
            d.dbk = body.value("dbk", "");
            d.cert = body.value("cert", "");
            if (body["otk"].is_array() && !body["otk"].empty())
                d.fallback = body["otk"][0];
            // Registering an appId again replaces the whole device, so its earlier otks are gone
            // until the next rotateKey.
            devices[appId] = d;
            return json{{"code", 0}}.dump();
        }
        if (op == "login")
            return json{{"code", 0}, {"now", static_cast<long long>(std::time(nullptr))}, {"keyCount",
                        static_cast<long long>(devices[dev].otks.size())}, {"deleteIds", json::array({"s1", "s2"})},
                        {"notice", "hello"}, {"backupVersion", 3}, {"privacyTime", 0}}.dump();
        if (op == "rotateKey") {
            // All signatures are checked before the second loop stores anything, so one bad key
            // leaves the stock as it was.
            Device &d = devices[dev];
            for (const auto &k : body["keys"]) {
                const std::string text = "PELTO-OTK-1\n" + dev + "\n" + std::to_string(k.value("id", 0LL)) + "\n" +
                                         k.value("pub", "");
                if (!verify(d.dsk, text, k.value("sig", "")))
                    return json{{"code", 9}}.dump();
            }
            // With fallback 1, the first key replaces the fallback and the rest join otks: five
            // keys sent to an empty stock give a count of 4.
            bool first = body.value("fallback", 0) == 1;
            for (const auto &k : body["keys"]) {
                if (first)
                    d.fallback = k;
                else
                    d.otks.push_back(k);
                first = false;
            }
            return json{{"code", 0}, {"count", d.otks.size()}}.dump();
        }
        if (op == "validate") {
            json users = json::array();
            if (body.value("mode", "") == "search")
                users.push_back(userEntry(body.value("q", ""), dev, true));
            else
                for (const auto &uh : body["users"])
                    users.push_back(userEntry(uh.get<std::string>(), dev, true));
            return json{{"code", 0}, {"users", users}}.dump();
        }
        if (op == "post") {
            if (blob.size() != body.value("size", 0ULL))
                return json{{"code", 9}}.dump();
            // Bytes 4 to 7 hold a little-endian length: 2c 01 00 00 gives 300, so the hash below
            // covers the first 8 + 300 + 64 = 372 bytes, or the whole blob if it is shorter.
            uint32_t hlen = 0;
            for (int i = 0; i < 4; ++i)
                hlen |= static_cast<uint32_t>(static_cast<unsigned char>(blob[4 + i])) << (8 * i);
            if (hexHash(blob, std::min<size_t>(blob.size(), 8 + hlen + 64)) != body.value("bh", ""))
                return json{{"code", 9}}.dump();
            const std::string sid = "s" + std::to_string(nextSid++);
            blobs[sid] = blob;
            const long long t = static_cast<long long>(std::time(nullptr));
            for (const auto &to : body["to"]) {
                Queued q{sid, devices[dev].uh, dev, body.value("g", ""), body.value("type", ""), t,
                         body.value("ttl", 0LL)};
                queues[to.get<std::string>()].push_back(q);
            }
            // The stamp every recipient's check gives it.
            return json{{"code", 0}, {"sid", sid}, {"t", t}, {"ms", 7}}.dump();
        }
        if (op == "check") {
            json msgs = json::array();
            // Listing removes nothing, so the same messages come back until they are acknowledged.
            for (const auto &q : queues[dev])
                msgs.push_back({{"sid", q.sid}, {"from", q.from}, {"fromApp", q.fromApp}, {"g", q.g},
                                {"type", q.type}, {"t", q.t}, {"ms", 7}, {"ttl", q.ttl}});
            return json{{"code", 0}, {"now", static_cast<long long>(std::time(nullptr))}, {"msgs", msgs}}.dump();
        }
        if (op == "download") {
            const std::string sid = body.value("sid", "");
            // Only a device with the message still in its queue gets the blob, and gets it raw,
            // not as JSON. After its ack the answer is code 16.
            for (const auto &q : queues[dev])
                if (q.sid == sid)
                    return blobs[sid];
            return json{{"code", 16}}.dump();
        }
        if (op == "ack") {
            auto &q = queues[dev];
            for (const auto &sid : body["sids"])
                q.erase(std::remove_if(q.begin(), q.end(), [&](const Queued &m) { return m.sid == sid; }), q.end());
            return json{{"code", 0}}.dump();
        }
        return json{{"code", 9}}.dump();
    }
};

#endif
