/*
 * Acts as a client device towards the server in tests: it makes keys and builds registration
 * bodies, signed envelopes, complete requests and message blobs, without sending anything. The
 * identity key pair belongs to the user and is shared by the user's devices, while the app id and
 * the signing and box keys are made anew for each device. The identity key certifies a device's
 * keys at registration, and the device's signing key then signs its envelopes and one-time keys.
 */
#include "testlib/PeltoTestDevice.h"

#include "server/PeltoWireCrypto.h"

#include <sodium.h>

using Json = nlohmann::json;

namespace {
std::string b64(const std::string &bytes)
{
    return PeltoWireCrypto::toBase64(bytes);
}
} // namespace

PeltoTestDevice::PeltoTestDevice(const std::string &userId, const std::string &password)
    : userId(userId)
    , uh(userHash(userId))
    , pv(verifier(password))
{
    PeltoWireCrypto::init();
    // libsodium writes keys of fixed size straight into these buffers, so they need their full
    // length first.
    identityPublic.resize(crypto_sign_PUBLICKEYBYTES);
    identitySecret.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(&identityPublic[0]),
                        reinterpret_cast<unsigned char *>(&identitySecret[0]));
    makeDeviceKeys();
}

// Makes another device of the same user: the identity keys and the verifier are copied, the device
// keys are new. The unused int sets this apart from the copy constructor, which would duplicate
// the device.
PeltoTestDevice::PeltoTestDevice(const PeltoTestDevice &firstDevice, int)
    : userId(firstDevice.userId)
    , uh(firstDevice.uh)
    , pv(firstDevice.pv)
    , identityPublic(firstDevice.identityPublic)
    , identitySecret(firstDevice.identitySecret)
{
    makeDeviceKeys();
}

void PeltoTestDevice::makeDeviceKeys()
{
    appId = "a" + PeltoWireCrypto::toHex(PeltoWireCrypto::randomBytes(16));
    signPublic.resize(crypto_sign_PUBLICKEYBYTES);
    signSecret.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(&signPublic[0]),
                        reinterpret_cast<unsigned char *>(&signSecret[0]));
    boxPublic.resize(crypto_box_PUBLICKEYBYTES);
    boxSecret.resize(crypto_box_SECRETKEYBYTES);
    crypto_box_keypair(reinterpret_cast<unsigned char *>(&boxPublic[0]),
                       reinterpret_cast<unsigned char *>(&boxSecret[0]));
}

std::string PeltoTestDevice::verifier(const std::string &password)
{
    // The real core derives it with Argon2id; the server only compares it.
    return PeltoWireCrypto::toHex(PeltoWireCrypto::blake2b("test-pv:" + password, 32));
}

std::string PeltoTestDevice::userHash(const std::string &normalizedUserId)
{
    return PeltoWireCrypto::userHash(normalizedUserId);
}

// Covers the whole blob, content included, unlike messageHash().
std::string PeltoTestDevice::blobHash(const std::string &blob)
{
    return PeltoWireCrypto::toHex(PeltoWireCrypto::blake2b(blob, 32));
}

// The layout is "PEM1", the header's length in four bytes, the JSON header, 64 filler bytes and
// the content. For "hello" the header is {"clen":5,"v":1}, 16 bytes, so the blob has 8 + 16 + 64 +
// 5 = 93.
std::string PeltoTestDevice::messageBlob(const std::string &content)
{
    const std::string header = Json{{"v", 1}, {"clen", content.size()}}.dump();
    std::string blob = "PEM1";
    // The lowest byte goes first, as messageHash() reads it back.
    for (int i = 0; i < 4; ++i)
        blob.push_back(static_cast<char>((header.size() >> (8 * i)) & 0xff));
    return blob + header + std::string(64, '\x5a') + content;
}

// Hashes everything before the content, so blobs for "hello" and "world" have the same hash. The
// blob needs at least its first 8 bytes.
std::string PeltoTestDevice::messageHash(const std::string &blob)
{
    // The casts keep bytes from 0x80 up from turning negative and spoiling the sum.
    const size_t headerLength = static_cast<unsigned char>(blob[4]) | static_cast<unsigned char>(blob[5]) << 8
        | static_cast<unsigned char>(blob[6]) << 16 | static_cast<size_t>(static_cast<unsigned char>(blob[7])) << 24;
    return blobHash(blob.substr(0, 8 + headerLength + 64));
}

// Returns the raw signature without the message, made with the device's key; callers encode it as
// Base64.
std::string PeltoTestDevice::sign(const std::string &message) const
{
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(&signature[0]), nullptr,
                         reinterpret_cast<const unsigned char *>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char *>(signSecret.data()));
    return signature;
}

// The body travels as a string inside the envelope, so the signed bytes are exactly those sent and
// the receiver need not serialize the JSON again.
std::string PeltoTestDevice::envelope(const std::string &op, const Json &body, int64_t time,
                                      const std::string &nonce) const
{
    // These operations are sent with an empty device id and an empty signature.
    const bool unsignedOp = op == "registerCheck" || op == "killx";
    // A given nonce is used unchanged, which lets a test send the same one twice.
    const std::string n = nonce.empty() ? PeltoWireCrypto::toHex(PeltoWireCrypto::randomBytes(16)) : nonce;
    // A post always carries its sender's identifier; a test that repeats a
    // post names one itself.
    Json sent = body;
    if (op == "post" && sent.is_object() && !sent.contains("pid"))
        sent["pid"] = newPostId();
    const std::string bodyText = sent.dump(-1, ' ', true);
    const std::string dev = unsignedOp ? std::string() : appId;
    std::string sig;
    if (!unsignedOp) {
        // The order and the line breaks are part of what is signed. A change to the operation,
        // device, time, nonce or body makes the signature fail.
        sig = b64(sign("PELTO-REQ-1\n" + op + "\n" + dev + "\n" + std::to_string(time) + "\n" + n + "\n" + bodyText));
    }
    const Json env = {{"v", 1}, {"op", op}, {"dev", dev}, {"t", time}, {"n", n}, {"body", bodyText}, {"sig", sig}};
    return env.dump(-1, ' ', true);
}

std::string PeltoTestDevice::newPostId()
{
    return "p" + PeltoWireCrypto::toHex(PeltoWireCrypto::randomBytes(16));
}

PeltoServerRequest PeltoTestDevice::request(const std::string &endpoint, const std::string &op, const Json &body,
                                            int64_t time, const std::string &blob, bool withBlob) const
{
    PeltoServerRequest r;
    r.endpoint = endpoint;
    r.hasJsonSecure = true;
    r.jsonSecure = envelope(op, body, time);
    // registerUser is signed, yet it goes without this id; its body names the device instead.
    if (op != "registerCheck" && op != "registerUser" && op != "killx") {
        r.hasJsonId = true;
        r.jsonId = appId;
    }
    // `withBlob` makes it possible to send an empty blob, which would otherwise count as none.
    if (withBlob || !blob.empty()) {
        r.hasBlob = true;
        r.blob = blob;
    }
    return r;
}

Json PeltoTestDevice::registerCheckBody(bool existing) const
{
    Json body = {{"uh", uh}, {"existing", existing ? 1 : 0}};
    if (existing)
        body["pv"] = pv;
    return body;
}

// The secret half is dropped on return, so this device cannot open anything sealed to the key. The
// signature ties the key to this device and this id.
Json PeltoTestDevice::keyWithId(int64_t id) const
{
    std::string pub(crypto_box_PUBLICKEYBYTES, '\0');
    std::string sec(crypto_box_SECRETKEYBYTES, '\0');
    crypto_box_keypair(reinterpret_cast<unsigned char *>(&pub[0]), reinterpret_cast<unsigned char *>(&sec[0]));
    const std::string sig = sign("PELTO-OTK-1\n" + appId + "\n" + std::to_string(id) + "\n" + b64(pub));
    return {{"id", id}, {"pub", b64(pub)}, {"sig", b64(sig)}};
}

// The counter moves on with every key, so ids do not repeat between batches. To repeat one, call
// keyWithId() directly.
Json PeltoTestDevice::newKeys(int count)
{
    Json keys = Json::array();
    for (int i = 0; i < count; ++i)
        keys.push_back(keyWithId(nextKeyId++));
    return keys;
}

// Each call uses up `keyCount` key ids, so two calls give different bodies.
Json PeltoTestDevice::registerUserBody(bool existing, int keyCount)
{
    std::string cert(crypto_sign_BYTES, '\0');
    const std::string certText = "PELTO-DEV-1\n" + uh + "\n" + appId + "\n" + b64(boxPublic) + "\n" + b64(signPublic);
    // Signed with the identity key, which is why sign() does not serve here: that one uses the
    // device's key.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(&cert[0]), nullptr,
                         reinterpret_cast<const unsigned char *>(certText.data()), certText.size(),
                         reinterpret_cast<const unsigned char *>(identitySecret.data()));
    Json body = {{"uh", uh},
                 {"uid", userId},
                 {"existing", existing ? 1 : 0},
                 {"appId", appId},
                 {"dsk", b64(signPublic)},
                 {"dbk", b64(boxPublic)},
                 {"cert", b64(cert)},
                 {"dinfo", b64("sealed device info of " + appId)},
                 {"otk", newKeys(keyCount)},
                 {"fallback", 1}};
    // A user's first registration also brings the verifier and the identity key. The "sealed"
    // values are plain sample text in Base64, not encrypted data.
    if (!existing) {
        body["pv"] = pv;
        body["upk"] = b64(identityPublic);
        body["uesc"] = b64("sealed identity key");
    }
    return body;
}
