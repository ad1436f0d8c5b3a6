// CF values for tests of the core library: building them from text, reading
// them back (releasing by default), and the saved account state a test keeps
// between registration and login.
#ifndef PELTO_TEST_CORETESTVALUES_H
#define PELTO_TEST_CORETESTVALUES_H

#include "PeltoCore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace coretest {

// A CF string of s; null for the empty text, as callers pass "no value".
inline CFStringRef S(const std::string &s)
{
    return s.empty() ? nullptr
                     : CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(s.data()),
                                               static_cast<CFIndex>(s.size()), kCFStringEncodingUTF8, 0);
}

inline CFDataRef D(const std::string &s)
{
    return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(s.data()), static_cast<CFIndex>(s.size()));
}

inline std::string text(CFStringRef s, bool release = true)
{
    std::string out;
    if (s) {
        out.assign(CFStringGetCStringPtr(s, kCFStringEncodingUTF8), static_cast<size_t>(CFStringGetUTF8Length(s)));
        if (release)
            CFRelease(s);
    }
    return out;
}

inline std::string bytes(CFDataRef d, bool release = true)
{
    std::string out;
    if (d) {
        out.assign(reinterpret_cast<const char *>(CFDataGetBytePtr(d)), static_cast<size_t>(CFDataGetLength(d)));
        if (release)
            CFRelease(d);
    }
    return out;
}

inline long long num(CFNumberRef n, bool release = true)
{
    int64_t v = 0;
    if (n) {
        CFNumberGetValue(n, kCFNumberLongType, &v);
        if (release)
            CFRelease(n);
    }
    return v;
}

// Holds CF values for the length of a scope.
struct CFScope {
    std::vector<CFTypeRef> held;
    template <typename T>
    T operator()(T value)
    {
        held.push_back(value);
        return value;
    }
    ~CFScope()
    {
        for (CFTypeRef v : held) {
            if (v)
                CFRelease(v);
        }
    }
};

struct Key {
    long long id;
    std::string sk, pk;
};

// What a registered account keeps: its secrets and its saved context.
struct Account {
    std::string uid, password, dbKey;
    std::string userName, appID, wsSeed, privateKey, ePrivateKey, userSigningKey;
    long long lastAPID = 0;
    std::vector<Key> keys;
};

} // namespace coretest

#endif
