// The sealed message body: chunked authenticated encryption of the payload,
// the key wraps for each device, and the signed header (WIRE.md, section 4).
#ifndef PELTOCORE_MESSAGECRYPTO_H
#define PELTOCORE_MESSAGECRYPTO_H

#include "Session.h"

namespace pcore {

constexpr size_t kChunk = 65536;
// A message carries at most three attachments: its type text names each kind.
constexpr size_t kMaxAttachments = 3;

// The plain payload of a message being sent.
Buffer serializePayload(const EncodeCtx &e, const std::string &senderId,
                        const std::vector<std::pair<std::string, Bytes>> &members);
// Takes p.plain and fills the views.
bool parsePayload(Payload &p);

size_t cipherLength(size_t plainLength);
// Encrypts plain in chunks under key into out (cipherLength bytes); the chunk hash (hex) goes to ch.
void encryptChunks(const Bytes &key, const Bytes &noncePrefix, const unsigned char *plain, size_t plainLength,
                   unsigned char *out, std::string &ch);
// Checks ch and decrypts; false when anything does not match.
bool decryptChunks(const Bytes &key, const Bytes &noncePrefix, const unsigned char *cipher, size_t clen,
                   const std::string &ch, Buffer &plain);

Bytes wrapKey(const Bytes &esk, const Bytes &epk, const Bytes &recipientPub, const std::string &appId,
              const Bytes &messageKey);
bool unwrapKey(const Bytes &sk, const Bytes &epk, const std::string &appId, const Bytes &wrapped, Bytes &messageKey);

// Splits a blob; false when it is not well formed.
bool parseBlob(CFDataRef blob, DecodeCtx &ctx);
std::string headerSignedText(const std::string &headerText);
// Hash that a post request carries for its blob: over the length field, header and signature.
std::string blobHeadHash(const unsigned char *blob, size_t size);

} // namespace pcore

#endif
