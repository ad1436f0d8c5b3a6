/*
 * Reads the fields of a request's JSON body, checks its blob and builds the reply text. Every
 * reader either returns a checked value or throws Refusal through refuse(), so callers need no
 * test of their own. text() and integer() do the type check; the other readers of single values
 * are built on them and narrow the content. Nothing here keeps state between calls.
 */
#include "server/PeltoRequestFields.h"

#include "PeltoWire.h"
#include "server/PeltoWireCrypto.h"

#include <algorithm>
#include <limits>

namespace PeltoRequestFields {

void must(bool ok)
{
    if (!ok)
        throw StoreFailure();
}

// Never returns; the readers dereference their iterator straight after the check and depend on
// this.
void refuse(int code, const std::string &reason)
{
    throw Refusal{code, reason};
}

// A missing key, null or another type is refused alike; an empty string passes. The length counts
// bytes, so non-ASCII text reaches the limit sooner than its characters suggest.
std::string text(const Json &object, const char *key, size_t maxLength)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        refuse(PeltoWire::Code::ValidationError, std::string("field ") + key);
    const std::string &value = it->get_ref<const std::string &>();
    if (value.size() > maxLength)
        refuse(PeltoWire::Code::ValidationError, std::string("field ") + key);
    return value;
}

int64_t integer(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        refuse(PeltoWire::Code::ValidationError, std::string("field ") + key);
    // Numbers from 2^63 up would turn negative in int64_t: 9223372036854775808 would come out as
    // -9223372036854775808. Negative input itself passes.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        refuse(PeltoWire::Code::ValidationError, std::string("field ") + key);
    return it->get<int64_t>();
}

int64_t flag(const Json &object, const char *key)
{
    const int64_t value = integer(object, key);
    if (value != 0 && value != 1)
        refuse(PeltoWire::Code::ValidationError, std::string("field ") + key);
    return value;
}

// Base64 field; length 0 accepts any length up to maxOpaqueField.
std::string bytes(const Json &object, const char *key, size_t length)
{
    // Base64 takes 4 characters for 3 bytes, and the extra 4 cover rounding and padding: a limit
    // of 100 bytes would allow 100 * 4 / 3 + 4 = 137 characters, and 100 bytes take 136.
    const std::string encoded = text(object, key, maxOpaqueField * 4 / 3 + 4);
    std::string decoded;
    if (!PeltoWireCrypto::fromBase64(encoded, decoded) || (length != 0 && decoded.size() != length))
        refuse(PeltoWire::Code::ValidationError, std::string("field ") + key);
    return decoded;
}

// The result refers into object, which must outlive it. Only the count is limited; the items are
// left to the caller to check.
const Json &array(const Json &object, const char *key, size_t maxItems)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array() || it->size() > maxItems)
        refuse(PeltoWire::Code::ValidationError, std::string("field ") + key);
    return *it;
}

std::string userHashField(const Json &object, const char *key)
{
    const std::string value = text(object, key);
    if (!PeltoWireCrypto::isUserHash(value))
        refuse(PeltoWire::Code::ValidationError, std::string("field ") + key);
    return value;
}

std::string verifierField(const Json &object, const char *key)
{
    const std::string value = text(object, key);
    if (!PeltoWireCrypto::isLowerHex(value, 64))
        refuse(PeltoWire::Code::ValidationError, std::string("field ") + key);
    return value;
}

bool isServerMessageId(const std::string &sid)
{
    if (sid.empty() || sid.size() > 64)
        return false;
    for (char c : sid) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

std::string sidField(const Json &object, const char *key)
{
    const std::string value = text(object, key);
    if (!isServerMessageId(value))
        refuse(PeltoWire::Code::ValidationError, std::string("field ") + key);
    return value;
}

// Checks the hash that a request gives for its "blob" part, and its length
// when the request names one.
void checkBlob(const PeltoServerRequest &request, const Json &body, bool withSize)
{
    if (!request.hasBlob)
        refuse(PeltoWire::Code::ValidationError, "blob missing");
    const std::string bh = text(body, "bh");
    // The format comes first, so a malformed hash is refused without hashing the whole blob.
    if (!PeltoWireCrypto::isLowerHex(bh, 64) || PeltoWireCrypto::toHex(PeltoWireCrypto::blake2b(request.blob, 32)) != bh)
        refuse(PeltoWire::Code::ValidationError, "blob hash");
    if (withSize && integer(body, "size") != static_cast<int64_t>(request.blob.size()))
        refuse(PeltoWire::Code::ValidationError, "blob size");
}

// A message body: "PEM1", u32le header length, header, 64-byte signature,
// ciphertext. Its hash covers the head only; the signed header binds the rest.
void checkMessageBlob(const PeltoServerRequest &request, const Json &body)
{
    if (!request.hasBlob)
        refuse(PeltoWire::Code::ValidationError, "blob missing");
    const std::string &blob = request.blob;
    if (integer(body, "size") != static_cast<int64_t>(blob.size()))
        refuse(PeltoWire::Code::ValidationError, "blob size");
    if (blob.size() < 8 || blob.compare(0, 4, "PEM1") != 0)
        refuse(PeltoWire::Code::ValidationError, "blob format");
    // Little-endian, cast to unsigned so that a byte from 0x80 up is not sign-extended. Bytes 2C
    // 01 00 00 give 44 + 256 = 300, and so a head of 8 + 300 + 64 = 372 bytes. 64 bits hold the
    // largest header length plus 72 without wrapping.
    const uint64_t headerLength = static_cast<uint64_t>(static_cast<unsigned char>(blob[4]))
        | static_cast<uint64_t>(static_cast<unsigned char>(blob[5])) << 8
        | static_cast<uint64_t>(static_cast<unsigned char>(blob[6])) << 16
        | static_cast<uint64_t>(static_cast<unsigned char>(blob[7])) << 24;
    const uint64_t headLength = 8 + headerLength + 64;
    if (headLength > blob.size())
        refuse(PeltoWire::Code::ValidationError, "blob format");
    const std::string bh = text(body, "bh");
    if (!PeltoWireCrypto::isLowerHex(bh, 64)
        || PeltoWireCrypto::toHex(PeltoWireCrypto::blake2b(blob.substr(0, headLength), 32)) != bh)
        refuse(PeltoWire::Code::ValidationError, "blob hash");
}

std::string dump(const Json &reply)
{
    // Non-ASCII characters go out as escapes, and invalid UTF-8 is replaced; the default handler
    // would throw.
    return reply.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string ok(Json reply)
{
    // Overwrites a code already in reply; a null Json becomes an object with this one key.
    reply["code"] = PeltoWire::Code::Ok;
    return dump(reply);
}

// Trims, lowercases, then drops one "@pelto", in that order, so " Foo@PELTO " becomes "foo". Blank
// input, or the suffix alone, gives an empty string.
std::string normalizedUserId(const std::string &id)
{
    const size_t first = id.find_first_not_of(" \t\r\n");
    const size_t last = id.find_last_not_of(" \t\r\n");
    std::string out = first == std::string::npos ? std::string() : id.substr(first, last - first + 1);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string suffix = "@pelto";
    if (out.size() >= suffix.size() && out.compare(out.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.erase(out.size() - suffix.size());
    return out;
}

} // namespace PeltoRequestFields
