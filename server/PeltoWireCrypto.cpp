/*
 * Converts bytes to the wire's text forms and back, hashes them and checks signatures, in static
 * functions that keep no state of their own. Strings serve as byte buffers and may hold zero
 * bytes. The identifier checks look at length, prefix and digits alone, so a match does not mean
 * that the identifier exists.
 */
#include "server/PeltoWireCrypto.h"

#include <sodium.h>

#include <vector>

bool PeltoWireCrypto::init()
{
    // sodium_init() returns 1 when the library is already initialised, so a repeated call succeeds
    // too.
    return sodium_init() >= 0;
}

std::string PeltoWireCrypto::toBase64(const std::string &bytes)
{
    const size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::vector<char> out(size);
    sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The computed size includes a terminating zero, which reading as a C string drops: 3 bytes
    // take a buffer of 5 and give 4 characters.
    return std::string(out.data());
}

bool PeltoWireCrypto::fromBase64(const std::string &text, std::string &bytes)
{
    if (text.size() % 4 != 0)
        return false;
    // Four characters hold at most three bytes, so 8 characters get a buffer of 7 for up to 6
    // bytes; the extra one keeps the buffer non-empty for empty text.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    size_t length = 0;
    const char *end = nullptr;
    // Given an end pointer, libsodium does not report trailing characters as an error, so the end
    // is compared with the text's own. On failure the caller's bytes stay untouched.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0
        || end != text.data() + text.size())
        return false;
    bytes.assign(reinterpret_cast<const char *>(out.data()), length);
    return true;
}

std::string PeltoWireCrypto::toHex(const std::string &bytes)
{
    std::vector<char> out(bytes.size() * 2 + 1);
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    return std::string(out.data(), bytes.size() * 2);
}

std::string PeltoWireCrypto::blake2b(const std::string &message, size_t outBytes, const std::string &key)
{
    std::string out(outBytes, '\0');
    // An empty key is passed as null with length 0, which selects plain unkeyed hashing.
    crypto_generichash(reinterpret_cast<unsigned char *>(&out[0]), outBytes,
                       reinterpret_cast<const unsigned char *>(message.data()), message.size(),
                       key.empty() ? nullptr : reinterpret_cast<const unsigned char *>(key.data()), key.size());
    return out;
}

std::string PeltoWireCrypto::randomBytes(size_t count)
{
    std::string out(count, '\0');
    randombytes_buf(&out[0], count);
    return out;
}

bool PeltoWireCrypto::verify(const std::string &signature, const std::string &message, const std::string &publicKey)
{
    // The libsodium call takes no length for the signature or the key and would read past a short
    // string, so both sizes are checked first.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.data()),
                                       reinterpret_cast<const unsigned char *>(message.data()), message.size(),
                                       reinterpret_cast<const unsigned char *>(publicKey.data()))
        == 0;
}

std::string PeltoWireCrypto::userHash(const std::string &normalizedUserId)
{
    // The 24 hash bytes become 48 digits, which with the prefix make the 49 characters
    // isUserHash() expects.
    return "u" + toHex(blake2b("pelto-uid-v1:" + normalizedUserId, 24));
}

bool PeltoWireCrypto::isLowerHex(const std::string &text, size_t length)
{
    if (text.size() != length)
        return false;
    for (char c : text) {
        // Upper-case digits are refused, which matches the output of toHex() and leaves each
        // identifier one spelling.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool PeltoWireCrypto::isUserHash(const std::string &text)
{
    return text.size() == 49 && text[0] == 'u' && isLowerHex(text.substr(1), 48);
}

bool PeltoWireCrypto::isAppId(const std::string &text)
{
    return text.size() == 33 && text[0] == 'a' && isLowerHex(text.substr(1), 32);
}

bool PeltoWireCrypto::isNonce(const std::string &text)
{
    return isLowerHex(text, 32);
}

bool PeltoWireCrypto::isLinkHash(const std::string &text)
{
    return text.size() == 49 && (text[0] == 'e' || text[0] == 'p') && isLowerHex(text.substr(1), 48);
}

bool PeltoWireCrypto::sameBytes(const std::string &a, const std::string &b)
{
    // Hash both first so that the comparison time depends on neither length.
    const std::string ha = blake2b(a, 32);
    const std::string hb = blake2b(b, 32);
    // sodium_memcmp() needs two buffers of one size, which the 32-byte digests provide for inputs
    // of different lengths.
    return sodium_memcmp(ha.data(), hb.data(), 32) == 0 && a.size() == b.size();
}
