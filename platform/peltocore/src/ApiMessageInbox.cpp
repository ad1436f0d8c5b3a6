// Checking for, downloading and acknowledging messages.
#include "ApiMessageHelpers.h"

#include <cstdio>
#include <cstring>

using namespace pcore;

extern "C" {

/* ---- check ---- */

CFStringRef activeSessionMessageCheckString(PeltoSessionHandle h, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr),
                  [&](Session &s) -> CFStringRef { return newString(sessionRequest(s, "check", json::object())); });
}

// Retains what it is given, so the caller keeps its own references and the record is later freed
// with freeInboxMetaStorage. msgIDs comes before msgID and both are CFStringRef, so swapped
// arguments compile without a warning. Fields that have no parameter, such as checkFlag, stay
// null.
void initPeltoInboxMetaStorage(CFStringRef msgIDs, CFStringRef msgID, CFStringRef groupId, CFNumberRef timestamp,
                               CFNumberRef msec, CFStringRef type, CFDataRef bodyText, CFDataRef ch,
                               CFStringRef senderUserID, CFStringRef senderAppID, CFDataRef ttl, CFDataRef ul,
                               PeltoActiveContext *context, CFNumberRef verifiedSender, CFDataRef bEnc,
                               PeltoInboxMetaStorage **out)
{
    (void)context;
    if (!out)
        return;
    auto *m = new PeltoInboxMetaStorage{};
    m->msgID = retained(msgID);
    m->msgIDs = retained(msgIDs);
    m->groupId = retained(groupId);
    m->type = retained(type);
    m->timestamp = retained(timestamp);
    m->bodyText = retained(bodyText);
    m->ch = retained(ch);
    m->senderUserID = retained(senderUserID);
    m->senderAppID = retained(senderAppID);
    m->ttl = retained(ttl);
    m->ul = retained(ul);
    m->verifiedSender = retained(verifiedSender);
    m->bEnc = retained(bEnc);
    m->msec = retained(msec);
    *out = m;
}

// Releases the fields, deletes the record and clears the caller's pointer, so a second call
// through the same pointer does nothing. A new reference field in the record has to be released
// here too, or it leaks.
void freeInboxMetaStorage(PeltoInboxMetaStorage **meta)
{
    if (!meta || !*meta)
        return;
    PeltoInboxMetaStorage *m = *meta;
    releaseField(m->msgID);
    releaseField(m->msgIDs);
    releaseField(m->groupId);
    releaseField(m->type);
    releaseField(m->timestamp);
    releaseField(m->bodyText);
    releaseField(m->ch);
    releaseField(m->senderUserID);
    releaseField(m->senderAppID);
    releaseField(m->ttl);
    releaseField(m->ul);
    releaseField(m->verifiedSender);
    releaseField(m->bEnc);
    releaseField(m->unused13);
    releaseField(m->checkFlag);
    releaseField(m->unused15);
    releaseField(m->msec);
    delete m;
    *meta = nullptr;
}

// Frees the records while the array can still be read, then drops the array itself. The records go
// even if someone else still holds the array, so the caller must be its last user.
void freeInboxMetaStorageArray(CFMutableArrayRef *array)
{
    if (!array || !*array)
        return;
    for (CFIndex i = 0; i < CFArrayGetCount(*array); ++i) {
        auto *m = static_cast<PeltoInboxMetaStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(*array, i)));
        freeInboxMetaStorage(&m);
    }
    CFRelease(*array);
    *array = nullptr;
}

// Turns the reply to a check request into records. A null result means no list could be read,
// while an empty array can also mean that the server refused, so callers need serverCode to tell
// the cases apart. The array is given back with freeInboxMetaStorageArray.
CFMutableArrayRef peltoMessageCheckResults(PeltoSessionHandle h, CFDataRef reply, int32_t *status, int32_t *serverCode)
{
    return locked(h, status, static_cast<CFMutableArrayRef>(nullptr), [&](Session &s) -> CFMutableArrayRef {
        json j;
        if (!parseJson(reply, j)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            setStatus(serverCode, -2);
            return nullptr;
        }
        const int32_t code = replyCode(j);
        setStatus(serverCode, code);
        CFMutableArrayRef out = newRecordArray();
        if (code != 0)
            return out;
        auto it = j.find("msgs");
        if (it == j.end() || !it->is_array())
            return out;
        for (const auto &m : *it) {
            if (!m.is_object())
                continue;
            // The sid is the key for download, acks and the decode context, so an entry without
            // one is dropped and the rest are still listed.
            const std::string sid = jstr(m, "sid");
            if (sid.empty())
                continue;
            auto *rec = new PeltoInboxMetaStorage{};
            rec->msgID = newString(sid);
            // The local ID names the body file: derived here, never taken from the server.
            rec->msgIDs = newString("i" + toHex(hash(16, s.localKey, "pelto-msgid-v1:" + sid)));
            rec->groupId = newString(jstr(m, "g"));
            rec->type = newString(jstr(m, "type"));
            rec->timestamp = newLong(jint(m, "t"));
            rec->senderUserID = newString(jstr(m, "from"));
            rec->senderAppID = newString(jstr(m, "fromApp"));
            int64_t ttl = jint(m, "ttl", 86400);
            // Limits the time to live to 1 second up to 7 days (604800). For example 0 or 604801
            // becomes 86400. A value of at least 1 also keeps lockedState at -4 or below, apart
            // from the states -2 and -3: 86400 is stored as -86403.
            if (ttl < 1 || ttl > 7 * 86400)
                ttl = 86400;
            rec->ttl = newData(localSealNumber(s, 'T', lockedState(ttl)));
            rec->ul = newData(localSeal(s, 'U', bytesOf(dumpAscii(m))));
            // 0 means not checked yet; activeSessionDecodeVerifySender later writes 1 or 2.
            rec->verifiedSender = newInt(0);
            rec->checkFlag = newInt(1);
            rec->msec = newInt(static_cast<int32_t>(jint(m, "ms")));
            CFArrayAppendValue(out, rec);
        }
        return out;
    });
}

/* ---- download, acks ---- */

CFStringRef activeSessionDownloadMsgString(PeltoSessionHandle h, int32_t *status, CFStringRef msgId)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        if (!cfPresent(msgId)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        return newString(sessionRequest(s, "download", json{{"sid", cfText(msgId)}}));
    });
}

// Tells a message body from an error reply. A body starts with the four bytes PEM1 and gives 0;
// other replies are read as JSON and give the server's code, or -2 if they do not parse.
int32_t peltoMsgDownloadErrorCheck(PeltoSessionHandle h, CFDataRef reply, int32_t *unused)
{
    (void)h;
    (void)unused;
    if (!reply || CFDataGetLength(reply) == 0)
        return -2;
    if (CFDataGetLength(reply) >= 4 && std::memcmp(CFDataGetBytePtr(reply), "PEM1", 4) == 0)
        return 0;
    json j;
    if (!parseJson(reply, j))
        return -2;
    const int32_t code = replyCode(j);
    // A JSON reply with code 0 still carries no message body, so it must not pass as success: 0
    // becomes -2, while a code of 7 is returned as 7.
    return code == 0 ? -2 : code;
}

// Entries that are not strings are left out. A null or non-array msgIds still produces a request,
// with an empty sids list.
CFStringRef activeSessionAckDownloadString(PeltoSessionHandle h, CFArrayRef msgIds, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        json sids = json::array();
        if (msgIds && CFGetTypeID(msgIds) == CFArrayGetTypeID()) {
            for (CFIndex i = 0; i < CFArrayGetCount(msgIds); ++i) {
                auto v = static_cast<CFStringRef>(CFArrayGetValueAtIndex(msgIds, i));
                if (v && CFGetTypeID(v) == CFStringGetTypeID())
                    sids.push_back(cfText(v));
            }
        }
        return newString(sessionRequest(s, "ack", json{{"sids", sids}}));
    });
}

CFStringRef activeSessionAckMsgOpenString(PeltoSessionHandle h, CFStringRef msgId, CFNumberRef destructTime,
                                          int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        if (!cfPresent(msgId)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        return newString(
            sessionRequest(s, "openAck", json{{"sid", cfText(msgId)}, {"destruct", cfLong(destructTime)}}));
    });
}

// Two results are kept apart: err takes the server's code, or -2 for an unreadable reply, and
// second takes the local status. The destruct time is returned when the code is 0, and the caller
// releases it.
CFNumberRef peltoOpenMsgAckResult(PeltoSessionHandle h, CFDataRef reply, int32_t *err, int32_t *second)
{
    return locked(h, second, CFNumberRef(nullptr), [&](Session &) -> CFNumberRef {
        json j;
        if (!parseJson(reply, j)) {
            setStatus(err, -2);
            setStatus(second, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        const int32_t code = replyCode(j);
        setStatus(err, code);
        return code == 0 ? newLong(jint(j, "destruct")) : nullptr;
    });
}

} // extern "C"
