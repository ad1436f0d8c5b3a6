/*
 * Converts between CF values, byte buffers and text, and puts thin wrappers around libsodium for
 * hashing, sealing and password derivation, with forgiving JSON readers beside them. Secrets
 * travel in buffers that wipe themselves, and the few steps that need a plain string or a library
 * state clear it explicitly. A password becomes one 64-byte master value, which is split into a
 * wrapping key and the input of a verifier. Each purpose hashes under its own text prefix, so
 * equal input gives unrelated results. Readers report trouble through false, an empty value or a
 * fallback, and the caller owns whatever the CF creators return.
 */
#include "CoreUtil.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pcore {

// libsodium is ready before any call into the library.
static const int sodiumReady = sodium_init();

Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes bytesOf(const void *p, size_t n)
{
    const unsigned char *c = static_cast<const unsigned char *>(p);
    return Bytes(c, c + n);
}

std::string stringOf(const Bytes &b) { return std::string(b.begin(), b.end()); }

Bytes dataBytes(CFDataRef d)
{
    if (!d)
        return Bytes();
    return bytesOf(CFDataGetBytePtr(d), static_cast<size_t>(CFDataGetLength(d)));
}

std::string cfText(CFStringRef s)
{
    // The length comes from the CF string and not from a terminator, so a zero byte inside the
    // text does not cut it short.
    const char *p = s ? CFStringGetCStringPtr(s, kCFStringEncodingUTF8) : nullptr;
    return p ? std::string(p, static_cast<size_t>(CFStringGetUTF8Length(s))) : std::string();
}

SecureString cfSecret(CFStringRef s)
{
    const char *p = s ? CFStringGetCStringPtr(s, kCFStringEncodingUTF8) : nullptr;
    return p ? SecureString(p, static_cast<size_t>(CFStringGetUTF8Length(s))) : SecureString();
}

bool cfPresent(CFStringRef s) { return s && CFStringGetUTF8Length(s) > 0; }

int64_t cfLong(CFNumberRef n, int64_t fallback)
{
    // Starting from the fallback covers a null number without a second return.
    int64_t v = fallback;
    if (n)
        CFNumberGetValue(n, kCFNumberLongType, &v);
    return v;
}

CFStringRef newString(const std::string &s)
{
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(s.data()),
                                   static_cast<CFIndex>(s.size()), kCFStringEncodingUTF8, 0);
}

CFDataRef newData(const Bytes &b)
{
    return CFDataCreate(kCFAllocatorDefault, b.data(), static_cast<CFIndex>(b.size()));
}

CFDataRef newData(const std::string &s)
{
    return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(s.data()), static_cast<CFIndex>(s.size()));
}

CFNumberRef newInt(int32_t v) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &v); }
CFNumberRef newLong(int64_t v) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberLongType, &v); }
// With no callbacks the array stores bare pointers and neither retains nor releases them, so
// whoever fills it must manage the records' lifetime.
CFMutableArrayRef newRecordArray() { return CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr); }
CFMutableArrayRef newValueArray() { return CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks); }

void release(CFTypeRef &v)
{
    if (v)
        CFRelease(v);
    // Clearing the caller's variable makes a second call on it do nothing.
    v = nullptr;
}

std::string toHex(const unsigned char *p, size_t n)
{
    // sodium_bin2hex also writes a terminating zero, so 3 bytes need 7 characters here before the
    // resize cuts them to 6.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(&out[0], out.size(), p, n);
    out.resize(n * 2);
    return out;
}

std::string toHex(const Bytes &b) { return toHex(b.data(), b.size()); }

std::string b64(const unsigned char *p, size_t n)
{
    // The encoded length includes the terminator: 3 bytes ask for 5 characters, and the resize
    // leaves 4.
    std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(&out[0], out.size(), p, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string b64(const Bytes &b) { return b64(b.data(), b.size()); }

bool fromB64(const std::string &s, Bytes &out)
{
    // An upper bound that is trimmed later: 8 characters reserve 9 bytes and decode to at most 6.
    // The extra 3 cover a length that is not a multiple of four.
    out.assign(s.size() / 4 * 3 + 3, 0);
    size_t len = 0;
    // No characters are ignored and no end pointer is passed, so whitespace or trailing text makes
    // the whole decode fail instead of giving a partial result.
    if (sodium_base642bin(out.data(), out.size(), s.data(), s.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        out.clear();
        return false;
    }
    out.resize(len);
    return true;
}

std::string randomHex(size_t bytes)
{
    Bytes b(bytes);
    randombytes_buf(b.data(), b.size());
    return toHex(b);
}

std::string newId(char prefix) { return std::string(1, prefix) + randomHex(16); }

// An empty key selects the unkeyed hash. Both outLen and the key must stay within libsodium's
// limit of 64 bytes.
Bytes hash(size_t outLen, const Bytes &key, const std::string &msg)
{
    Bytes out(outLen);
    crypto_generichash(out.data(), outLen, reinterpret_cast<const unsigned char *>(msg.data()), msg.size(),
                       key.empty() ? nullptr : key.data(), key.size());
    return out;
}

Bytes hashPrefixed(size_t outLen, const Bytes &key, const std::string &prefix, const unsigned char *secret, size_t n)
{
    crypto_generichash_state st;
    Bytes out(outLen);
    crypto_generichash_init(&st, key.empty() ? nullptr : key.data(), key.size(), outLen);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(prefix.data()), prefix.size());
    crypto_generichash_update(&st, secret, n);
    crypto_generichash_final(&st, out.data(), outLen);
    // The state can still hold buffered bytes of the secret, so it is wiped before the stack frame
    // goes away.
    sodium_memzero(&st, sizeof st);
    return out;
}

std::string normalizeUserId(const std::string &id)
{
    size_t b = 0, e = id.size();
    while (b < e && std::isspace(static_cast<unsigned char>(id[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(id[e - 1])))
        --e;
    std::string s = id.substr(b, e - b);
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string suffix = "@pelto";
    // Runs after trimming and lowercasing, so " Anna@Pelto " ends as "anna". One suffix is removed
    // at most, and the strict comparison keeps a bare "@pelto" from becoming empty.
    if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
        s.resize(s.size() - suffix.size());
    return s;
}

bool validUserId(const std::string &s)
{
    // 4 to 15 characters: a letter first, then letters and digits; characters beyond
    // ASCII count as letters (the program checks them closer before they get here).
    size_t count = 0;
    bool first = true;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Counting lead bytes only makes the limits apply to characters: "zoé1" is five bytes but
        // four characters, and passes.
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte of a character already counted
        ++count;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
        const bool digit = c >= '0' && c <= '9';
        if (first ? !letter : !(letter || digit))
            return false;
        first = false;
    }
    return count >= 4 && count <= 15;
}

std::string userHash(const std::string &userId)
{
    // Normalizing here means "Anna@pelto" and "anna" give the same hash, whichever form the caller
    // holds.
    return "u" + toHex(hash(24, Bytes(), "pelto-uid-v1:" + normalizeUserId(userId)));
}

std::string emailHash(const std::string &email)
{
    std::string s;
    for (char c : email) {
        // Whitespace is dropped everywhere, not just at the ends.
        if (!std::isspace(static_cast<unsigned char>(c)))
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return "e" + toHex(hash(24, Bytes(), "pelto-email-v1:" + s));
}

std::string phoneHash(const std::string &phone)
{
    std::string s;
    for (char c : phone) {
        // Only whitespace goes; other punctuation stays and changes the hash, so "+1 555" matches
        // "+1555" but not "+1-555".
        if (!std::isspace(static_cast<unsigned char>(c)))
            s += c;
    }
    return "p" + toHex(hash(24, Bytes(), "pelto-phone-v1:" + s));
}

// The result is the random nonce, the ciphertext and a 16-byte tag, so 5 plain bytes become 45.
// The key must be 32 bytes. The text in ad is authenticated but not stored, so open needs exactly
// the same text again.
Bytes seal(const Bytes &key, const Bytes &plain, const std::string &ad)
{
    Bytes out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    randombytes_buf(out.data(), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long clen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &clen,
                                               plain.data(), plain.size(),
                                               reinterpret_cast<const unsigned char *>(ad.data()), ad.size(), nullptr,
                                               out.data(), key.data());
    return out;
}

bool open(const Bytes &key, const Bytes &sealed, const std::string &ad, Bytes &plain)
{
    const size_t overhead = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    plain.clear();
    // Anything under 40 bytes cannot hold a nonce and a tag, and this check also keeps the
    // subtraction below from wrapping. Exactly 40 bytes is a sealed empty text.
    if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES || sealed.size() < overhead)
        return false;
    plain.resize(sealed.size() - overhead);
    unsigned long long mlen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &mlen, nullptr,
                                                   sealed.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
                                                   sealed.size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
                                                   reinterpret_cast<const unsigned char *>(ad.data()), ad.size(),
                                                   sealed.data(), key.data()) != 0) {
        plain.clear();
        return false;
    }
    plain.resize(mlen);
    return true;
}

bool deriveFromPassword(const SecureString &password, const std::string &saltText, Bytes &out, size_t outLen)
{
    // Argon2id wants a salt of fixed size, so a text of any length is hashed down to it. The same
    // password and text therefore give the same key again, with nothing to store.
    Bytes salt = hash(crypto_pwhash_SALTBYTES, Bytes(), saltText);
    out.assign(outLen, 0);
    if (crypto_pwhash(out.data(), outLen, password.data(), password.size(), salt.data(), kPwOps, kPwMem,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        out.clear();
        return false;
    }
    return true;
}

bool accountSecrets(const SecureString &password, const std::string &uh, AccountSecrets &out)
{
    Bytes master;
    if (!deriveFromPassword(password, "pelto-acct-v1:" + uh, master, 64))
        return false;
    // The first half wraps keys and the second only keys the verifier's hash, so pv does not
    // reveal kek. Changing a prefix, the split or the Argon2id cost changes the secrets of
    // existing accounts.
    out.kek = Bytes(master.begin(), master.begin() + 32);
    Bytes pvKey(master.begin() + 32, master.end());
    out.pv = toHex(hash(32, pvKey, "pelto-pv-v1"));
    return true;
}

void wipeJson(json &j)
{
    if (j.is_string()) {
        wipeString(j.get_ref<std::string &>());
    } else if (j.is_structured()) {
        // Recurses through arrays and objects alike. Object keys and numbers are left as they are.
        for (auto &v : j)
            wipeJson(v);
    }
}

SecureString dumpSecret(const json &j)
{
    SecureString out;
    // Uses the library's internal serializer because json::dump returns a plain string. A library
    // update may change this interface.
    nlohmann::detail::serializer<json> serializer(nlohmann::detail::output_adapter<char, SecureString>(out), ' ',
                                                 json::error_handler_t::replace);
    serializer.dump(j, false, true, 0);
    return out;
}

bool parseJson(CFDataRef reply, json &out)
{
    if (!reply || CFDataGetLength(reply) == 0)
        return false;
    const char *p = reinterpret_cast<const char *>(CFDataGetBytePtr(reply));
    // With exceptions turned off, bad JSON yields a discarded value. Arrays and bare values are
    // refused too, so on success callers can look up keys.
    out = json::parse(p, p + CFDataGetLength(reply), nullptr, false);
    return !out.is_discarded() && out.is_object();
}

std::string dumpAscii(const json &j) { return j.dump(-1, ' ', true, json::error_handler_t::replace); }

int32_t replyCode(const json &j)
{
    auto it = j.find("code");
    // A missing code and one of another type, such as the string "0", both read as -2.
    if (it == j.end() || !it->is_number_integer())
        return -2;
    return static_cast<int32_t>(it->get<int64_t>());
}

std::string jstr(const json &j, const char *key)
{
    auto it = j.find(key);
    return (it != j.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

int64_t jint(const json &j, const char *key, int64_t fallback)
{
    auto it = j.find(key);
    // A number with a fraction part or exponent, such as 5.0, is not an integer to the library and
    // gives the fallback.
    return (it != j.end() && it->is_number_integer()) ? it->get<int64_t>() : fallback;
}

} // namespace pcore
