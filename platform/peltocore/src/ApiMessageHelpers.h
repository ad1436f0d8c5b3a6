#pragma once
// Helpers shared by the message entry points (composing, the inbox and
// decoding); internal to the core library.
#include "MessageCrypto.h"

#include <string>

namespace pcore {

// Runs f on the encode context; its result is the status.
template <typename F>
int32_t withEncode(PeltoSessionHandle h, CFStringRef ctxId, F f)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        auto it = s.encodes.find(cfText(ctxId));
        if (it == s.encodes.end())
            return PELTO_ERR_NO_ENCODE_CTX;
        return f(s, it->second);
    });
}

// Destruct state kept in the meta's ttl: -(3 + T) locked with time to live T,
// -2 opened without a time, -3 destroyed, > 0 the time of destruction.
inline int64_t lockedState(int64_t ttl) { return -(3 + ttl); }

// The message type text: class characters, then (text messages) one digit per
// attachment kind; at least four characters, padded with '0'.
std::string typeText(int32_t kind, const std::map<int32_t, Attachment> &attachments);

std::string appIdOf(Session &s, const PeltoAppStorage *a);

int32_t compose(Session &s, EncodeCtx &e);

DecodeCtx *findDecode(Session &s, CFStringRef msgId);

DecodeCtx *findDecode(Session &s, const PeltoInboxMetaStorage *meta);

const json *myWrap(Session &s, const DecodeCtx &d);

bool unwrapWith(Session &s, DecodeCtx &d, const Bytes &sk);

int32_t decryptBody(DecodeCtx &d);

CFDataRef viewData(const DecodeCtx &d, const View &v);

CFStringRef secretString(const SecureString &t);

void replaceData(CFDataRef &field, CFDataRef value);

void replaceString(CFStringRef &field, CFStringRef value);

// With no tempId a new temporary ID is made. The meta blob seals the message
// key followed by the message's text, so the text reads without opening the
// message (activeSessionDecodeCachedText) and the key opens its body.
PeltoOutbox *newOutbox(Session &s, CFDataRef blob, const Bytes &key, int64_t timestamp, const std::string &type,
                       int64_t ttl, const SecureString &text, const std::string &tempId = std::string());
// The message key of an outbox meta blob (its first 32 bytes); false when the
// blob does not open.
bool openOutboxKey(const Session &s, const Bytes &sealed, Bytes &key);

// The temporary ID of a composed message's outbox and the post ID it stands
// for: one random part, so an outbox that is sent again keeps its post ID.
std::string tempIdForPost(const std::string &postId);
std::string postIdForTemp(const std::string &tempId);

} // namespace pcore
