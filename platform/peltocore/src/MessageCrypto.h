// The sealed message body: chunked authenticated encryption of the payload,
// the key wraps for each device, and the signed header (WIRE.md, section 4).
#ifndef PELTOCORE_MESSAGECRYPTO_H
#define PELTOCORE_MESSAGECRYPTO_H

#include "Session.h"

namespace pcore {

constexpr size_t kChunk = 65536;
constexpr size_t kMaxAttachments = 10;

Bytes serializePayload(const Payload &p);
bool parsePayload(const Bytes &b, Payload &p);

// Encrypts plain in chunks under key; returns the ciphertext and the chunk hash (hex) in ch.
Bytes encryptChunks(const Bytes &key, const Bytes &noncePrefix, const Bytes &plain, std::string &ch);
// Checks ch and decrypts; false when anything does not match.
bool decryptChunks(const Bytes &key, const Bytes &noncePrefix, const unsigned char *cipher, size_t clen,
                   const std::string &ch, Bytes &plain);

Bytes wrapKey(const Bytes &esk, const Bytes &epk, const Bytes &recipientPub, const std::string &appId,
              const Bytes &messageKey);
bool unwrapKey(const Bytes &sk, const Bytes &epk, const std::string &appId, const Bytes &wrapped, Bytes &messageKey);

// Splits a blob; false when it is not well formed.
bool parseBlob(const Bytes &blob, DecodeCtx &ctx);
std::string headerSignedText(const std::string &headerText);
// Hash that a post request carries for its blob: over the length field, header and signature.
std::string blobHeadHash(const Bytes &blob);

} // namespace pcore

#endif
