// Helpers shared by the core library's parts: byte buffers that wipe themselves,
// CF conversions, encodings, hashes and the sealing primitives.
#ifndef PELTOCORE_COREUTIL_H
#define PELTOCORE_COREUTIL_H

#include "PeltoCore.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pcore {

using json = nlohmann::json;

// Allocator whose memory is wiped before it is given back.
template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U> &) {}
    T *allocate(std::size_t n) { return static_cast<T *>(::operator new(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n)
    {
        sodium_memzero(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U> &) const { return true; }
    template <typename U>
    bool operator!=(const WipingAllocator<U> &) const { return false; }
};

using Bytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;
using SecureString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Zeroes a plain string's characters and empties it (for a secret that a
// JSON library or a request text needs as std::string).
inline void wipeString(std::string &s)
{
    if (!s.empty())
        sodium_memzero(&s[0], s.size());
    s.clear();
}

// A heap buffer that is not zero-filled when made and is wiped when freed; for
// large payloads, where every extra pass over the bytes counts.
class Buffer
{
public:
    Buffer() = default;
    explicit Buffer(size_t n) : p_(n ? static_cast<unsigned char *>(std::malloc(n)) : nullptr), n_(p_ ? n : 0) {}
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    Buffer(Buffer &&o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr, o.n_ = 0; }
    Buffer &operator=(Buffer &&o) noexcept
    {
        if (this != &o) {
            reset();
            p_ = o.p_, n_ = o.n_;
            o.p_ = nullptr, o.n_ = 0;
        }
        return *this;
    }
    ~Buffer() { reset(); }
    void reset()
    {
        if (p_) {
            sodium_memzero(p_, n_);
            std::free(p_);
        }
        p_ = nullptr, n_ = 0;
    }
    // Hands the bytes over (for a CF data object that frees them).
    unsigned char *release()
    {
        unsigned char *p = p_;
        p_ = nullptr, n_ = 0;
        return p;
    }
    unsigned char *data() { return p_; }
    const unsigned char *data() const { return p_; }
    size_t size() const { return n_; }
    bool ok(size_t wanted) const { return wanted == 0 || p_; }

private:
    unsigned char *p_ = nullptr;
    size_t n_ = 0;
};

// Holds one reference to a CF value.
class CFHold
{
public:
    CFHold() = default;
    explicit CFHold(CFTypeRef v, bool retain = true) : v_(v)
    {
        if (v_ && retain)
            CFRetain(v_);
    }
    CFHold(const CFHold &o) : v_(o.v_)
    {
        if (v_)
            CFRetain(v_);
    }
    CFHold &operator=(const CFHold &o)
    {
        if (o.v_)
            CFRetain(o.v_);
        if (v_)
            CFRelease(v_);
        v_ = o.v_;
        return *this;
    }
    ~CFHold()
    {
        if (v_)
            CFRelease(v_);
    }
    CFDataRef data() const { return static_cast<CFDataRef>(v_); }
    const unsigned char *bytes() const { return CFDataGetBytePtr(data()); }
    size_t size() const { return static_cast<size_t>(CFDataGetLength(data())); }

private:
    CFTypeRef v_ = nullptr;
};

Bytes bytesOf(const std::string &s);
Bytes bytesOf(const void *p, size_t n);
std::string stringOf(const Bytes &b);

// ---- CF values ----
Bytes dataBytes(CFDataRef d);          // null gives empty
std::string cfText(CFStringRef s);     // null gives empty
SecureString cfSecret(CFStringRef s);  // null gives empty
bool cfPresent(CFStringRef s);
int64_t cfLong(CFNumberRef n, int64_t fallback = 0);
CFStringRef newString(const std::string &s);
CFDataRef newData(const Bytes &b);
CFDataRef newData(const std::string &s);
CFNumberRef newInt(int32_t v);
CFNumberRef newLong(int64_t v);
CFMutableArrayRef newRecordArray();  // no callbacks
CFMutableArrayRef newValueArray();   // retaining
void release(CFTypeRef &v);          // releases and clears
template <typename T>
void releaseField(T &v)
{
    CFTypeRef t = v;
    release(t);
    v = nullptr;
}
template <typename T>
T retained(T v)
{
    if (v)
        CFRetain(v);
    return v;
}

// ---- encodings ----
std::string toHex(const unsigned char *p, size_t n);
std::string toHex(const Bytes &b);
std::string b64(const unsigned char *p, size_t n);
std::string b64(const Bytes &b);
bool fromB64(const std::string &s, Bytes &out);
std::string randomHex(size_t bytes);
// A fresh ID: a letter, then hex digits, so it is a safe file name and never reads as a number.
std::string newId(char prefix);

// ---- hashes ----
Bytes hash(size_t outLen, const Bytes &key, const std::string &msg);
// hash(outLen, key, prefix + secret), without a joined copy of the secret that would be freed unwiped.
Bytes hashPrefixed(size_t outLen, const Bytes &key, const std::string &prefix, const unsigned char *secret, size_t n);
std::string normalizeUserId(const std::string &id);
bool validUserId(const std::string &normalized);
std::string userHash(const std::string &userId);  // "u" + 48 hex
std::string emailHash(const std::string &email);
std::string phoneHash(const std::string &phone);

// ---- sealing: XChaCha20-Poly1305, nonce(24) || ciphertext ----
Bytes seal(const Bytes &key, const Bytes &plain, const std::string &ad);
bool open(const Bytes &key, const Bytes &sealed, const std::string &ad, Bytes &plain);

// ---- passwords ----
// Argon2id cost of every password derivation: about 0.15 s each on a current
// desktop core (bench/core prints the figure); a login runs two.
constexpr unsigned long long kPwOps = 3;
constexpr size_t kPwMem = 64u * 1024u * 1024u;
bool deriveFromPassword(const SecureString &password, const std::string &saltText, Bytes &out, size_t outLen);
struct AccountSecrets {
    Bytes kek;        // wraps the user's identity key for the server's escrow
    std::string pv;   // password verifier for the server (64 hex); wiped with the object
    AccountSecrets() = default;
    AccountSecrets(const AccountSecrets &) = delete;
    AccountSecrets &operator=(const AccountSecrets &) = delete;
    ~AccountSecrets() { wipeString(pv); }
};
bool accountSecrets(const SecureString &password, const std::string &uh, AccountSecrets &out);

// ---- JSON ----
bool parseJson(CFDataRef reply, json &out);
// Zeroes every string value held in j (the bodies of requests that carry a secret).
void wipeJson(json &j);
// dumpAscii into memory that is wiped when freed, also while it grows.
SecureString dumpSecret(const json &j);
// A plain copy of a secret, stored without spare capacity (so it never
// grows into a second, unwiped buffer); the caller wipes it.
inline std::string plainCopy(const SecureString &s) { return std::string(s.data(), s.size()); }
std::string dumpAscii(const json &j);
int32_t replyCode(const json &j);
std::string jstr(const json &j, const char *key);
int64_t jint(const json &j, const char *key, int64_t fallback = 0);

} // namespace pcore

#endif
