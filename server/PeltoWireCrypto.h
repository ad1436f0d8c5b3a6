#pragma once
// Encodings, hashes and signature checks of the wire format, over libsodium.

#include <string>

class PeltoWireCrypto {
public:
    // Must be called once before anything else; false when libsodium fails.
    static bool init();

    static std::string toBase64(const std::string &bytes);
    // Standard Base64 with padding; false for anything else.
    static bool fromBase64(const std::string &text, std::string &bytes);
    static std::string toHex(const std::string &bytes);

    static std::string blake2b(const std::string &message, size_t outBytes, const std::string &key = std::string());
    static std::string randomBytes(size_t count);

    // Ed25519 detached signature over message with a 32-byte public key.
    static bool verify(const std::string &signature, const std::string &message, const std::string &publicKey);

    // "u" + hex(BLAKE2b-192("pelto-uid-v1:" + normalized user ID)).
    static std::string userHash(const std::string &normalizedUserId);

    // Text shapes of identifiers.
    static bool isUserHash(const std::string &text);     // "u" + 48 hex
    static bool isAppId(const std::string &text);        // "a" + 32 hex
    static bool isNonce(const std::string &text);        // 32 hex
    static bool isLinkHash(const std::string &text);     // "e" or "p" + 48 hex
    static bool isLowerHex(const std::string &text, size_t length);

    // Constant-time comparison of two byte strings of any length.
    static bool sameBytes(const std::string &a, const std::string &b);
};
