/*
 * Wraps the core's CoreFoundation calls in functions that take and return Qt types. A typical
 * wrapper turns its arguments into CF objects, calls the core, releases those objects, passes the
 * status on and converts the result, releasing that too. Empty Qt text or bytes go to the core as
 * null, and a null result comes back as an empty value or 0. The session handle is the only state
 * kept here, and it is read afresh for each session call.
 */
#include "app/PeltoCoreBridge.h"

#include <atomic>

namespace {

// 0 stands for no session.
std::atomic<quint32> heldSessionHandle{0};

void put(int *status, int value)
{
    if (status)
        *status = value;
}

bool isEmptyReply(const QByteArray &reply) { return reply.size() == 0; }

} // namespace

quint32 activeSessionHandle() { return heldSessionHandle.load(); }

// What comes back depends on the case. Replacing session 5 with 7 logs 5 out and returns the
// result of that logout. Clearing with 0 logs nothing out and returns the old handle, here 5, so
// that the caller still knows it. Setting a first handle returns 0.
qint32 setActiveSessionHandle(quint32 h)
{
    // One atomic step, so of two threads setting new handles at once only one gets the old value
    // and logs it out. The new handle is in place before the old session ends.
    const quint32 previous = heldSessionHandle.exchange(h);
    if (previous != 0 && h != 0)
        return logoutActiveSession(previous);
    return static_cast<qint32>(previous);
}

// A null string gives a null QString, while an empty one gives text that is empty but not null.
// Set release only for a reference the caller owns, since it is dropped here after the conversion.
QString stringFromCFString(CFStringRef string, bool release)
{
    if (!string)
        return QString();
    QString text(QLatin1String(""));
    CFDataRef rep = CFStringCreateExternalRepresentation(kCFAllocatorDefault, string, kCFStringEncodingUnicode, 0);
    if (rep) {
        const CFIndex length = CFDataGetLength(rep);
        // The representation starts with a two-byte mark, so 2 bytes or fewer hold no text. "Hi"
        // takes 6 bytes, and (6 - 2) / 2 gives 2 code units.
        if (length > 2) {
            // Skip the byte-order mark; the rest is UTF-16 in host order.
            text = QString::fromUtf16(reinterpret_cast<const ushort *>(CFDataGetBytePtr(rep) + 2),
                                      static_cast<int>((length - 2) / 2));
        }
        CFRelease(rep);
    }
    if (release)
        CFRelease(string);
    return text;
}

// Empty text becomes null, so the core cannot tell an empty argument from an absent one. The
// caller must release the returned string.
CFStringRef cfStringFromString(const QString &text)
{
    if (text.isEmpty())
        return nullptr;
    const QByteArray utf8 = text.toUtf8();
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(utf8.constData()),
                                   utf8.size(), kCFStringEncodingUTF8, 0);
}

QByteArray byteArrayFromCFData(CFDataRef data, bool release)
{
    if (!data)
        return QByteArray();
    const QByteArray bytes(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), static_cast<int>(CFDataGetLength(data)));
    if (release)
        CFRelease(data);
    return bytes;
}

CFDataRef cfDataFromByteArray(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.constData()), bytes.size());
}

qint32 cfNumberToInt(CFNumberRef number, bool release)
{
    int32_t value = 0;
    if (number) {
        CFNumberGetValue(number, kCFNumberIntType, &value);
        if (release)
            CFRelease(number);
    }
    return value;
}

qint64 cfNumberToLong(CFNumberRef number, bool release)
{
    int64_t value = 0;
    if (number) {
        // kCFNumberLongType is the C long, so reading into an int64_t relies on a platform where
        // long is 64 bits wide.
        CFNumberGetValue(number, kCFNumberLongType, &value);
        if (release)
            CFRelease(number);
    }
    return value;
}

CFNumberRef cfNumberFromInt(qint32 value)
{
    const int32_t v = value;
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &v);
}

CFNumberRef cfNumberFromLong(qint64 value)
{
    const int64_t v = value;
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberLongType, &v);
}

// With null callbacks the array neither retains nor releases its strings, so it must be freed with
// releaseCFArrayAndValues. Empty texts are left out: {"a", "", "b"} gives two entries, and a list
// holding only empty texts gives an empty array, not null.
CFMutableArrayRef cfArrayFromStringList(const QStringList &texts)
{
    if (texts.isEmpty())
        return nullptr;
    CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, texts.size(), nullptr);
    for (const QString &text : texts) {
        if (CFStringRef s = cfStringFromString(text))
            CFArrayAppendValue(array, s);
    }
    return array;
}

QStringList stringListFromCFArray(CFTypeRef array, bool release)
{
    QStringList texts;
    // The array functions need a real CFArray, so null or another type gives an empty list. The
    // elements are cast without such a check and must be strings.
    if (!array || CFGetTypeID(array) != CFArrayGetTypeID())
        return texts;
    CFArrayRef a = static_cast<CFArrayRef>(array);
    for (CFIndex i = 0; i < CFArrayGetCount(a); ++i)
        texts.append(stringFromCFString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(a, i)), false));
    if (release)
        CFRelease(a);
    return texts;
}

// Counterpart of cfArrayFromStringList. The values go first, while the array can still be asked
// for them. An array whose own callbacks release its values must not come here, or they would be
// released twice.
void releaseCFArrayAndValues(CFArrayRef array)
{
    if (!array)
        return;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        if (CFTypeRef v = CFArrayGetValueAtIndex(array, i))
            CFRelease(v);
    }
    CFRelease(array);
}

// CFRelease must not be given null, and the converters above return null for empty input, so null
// entries are skipped.
void releaseCFValues(std::initializer_list<CFTypeRef> values)
{
    for (CFTypeRef v : values) {
        if (v)
            CFRelease(v);
    }
}

namespace {

// The request text, or the empty text when the core reports an error.
QString requestOrEmpty(CFStringRef out, int32_t st)
{
    if (peltoIsError(st)) {
        // Text that came along with an error is released unread.
        if (out)
            CFRelease(out);
        return QString(QLatin1String(""));
    }
    return stringFromCFString(out, true);
}

// Lends the reply to one core call. The data is released as soon as the call returns, and an empty
// reply reaches it as null.
template <typename F>
qint32 resultOf(const QByteArray &reply, F call)
{
    CFDataRef r = cfDataFromByteArray(reply);
    const qint32 result = call(r);
    releaseCFValues({r});
    return result;
}

} // namespace

// ---- local encryption ----

QByteArray coreEncryptBytes(const QByteArray &data, int *status)
{
    // The caller sees this 1 if the core leaves the status unset.
    int32_t st = 1;
    CFDataRef d = cfDataFromByteArray(data);
    CFDataRef out = activeSessionEncryptBytes(activeSessionHandle(), d, &st);
    releaseCFValues({d});
    put(status, st);
    return byteArrayFromCFData(out, true);
}

QByteArray coreDecryptBytes(const QByteArray &data, int *status)
{
    int32_t st = 1;
    CFDataRef d = cfDataFromByteArray(data);
    CFDataRef out = activeSessionDecryptBytes(activeSessionHandle(), d, &st);
    releaseCFValues({d});
    put(status, st);
    return byteArrayFromCFData(out, true);
}

QByteArray coreEncryptString(const QString &text, int *status)
{
    int32_t st = 1;
    CFStringRef s = cfStringFromString(text);
    CFDataRef out = activeSessionEncryptString(activeSessionHandle(), s, &st);
    releaseCFValues({s});
    put(status, st);
    return byteArrayFromCFData(out, true);
}

QString coreDecryptString(const QByteArray &data, int *status)
{
    int32_t st = 1;
    CFDataRef d = cfDataFromByteArray(data);
    CFStringRef out = activeSessionDecryptString(activeSessionHandle(), d, &st);
    releaseCFValues({d});
    put(status, st);
    return stringFromCFString(out, true);
}

QByteArray coreEncryptNumber(qint64 value, int *status)
{
    int32_t st = 1;
    CFNumberRef n = cfNumberFromLong(value);
    CFDataRef out = activeSessionEncryptNumber(activeSessionHandle(), n, &st);
    // Released without a null test, because cfNumberFromLong makes a number for every value, 0
    // included.
    CFRelease(n);
    put(status, st);
    return byteArrayFromCFData(out, true);
}

qint64 coreDecryptNumber(const QByteArray &data, qint64 fallback, int *status)
{
    int32_t st = 1;
    CFDataRef d = cfDataFromByteArray(data);
    // The fallback is only handed to the core; a null result still reads as 0 below.
    CFNumberRef f = cfNumberFromLong(fallback);
    CFNumberRef out = activeSessionDecryptNumber(activeSessionHandle(), d, f, &st);
    releaseCFValues({d, f});
    put(status, st);
    return cfNumberToLong(out, true);
}

// ---- database key and key file ----

QString coreDatabaseKey(int *status, const QString &password, const QString &sidText)
{
    int32_t st = 1;
    CFStringRef p = cfStringFromString(password), s = cfStringFromString(sidText);
    CFStringRef out = getDatabaseKey(&st, p, s);
    releaseCFValues({p, s});
    put(status, st);
    return stringFromCFString(out, true);
}

QString coreDatabasePath(int *status, const QString &password, const QString &sidText, const QString &name)
{
    int32_t st = 1;
    CFStringRef p = cfStringFromString(password), s = cfStringFromString(sidText), n = cfStringFromString(name);
    CFStringRef out = getDatabasePath(&st, p, s, n);
    releaseCFValues({p, s, n});
    put(status, st);
    return stringFromCFString(out, true);
}

QByteArray coreEncodePlainText(const QByteArray &data, const QByteArray &key)
{
    CFDataRef d = cfDataFromByteArray(data), k = cfDataFromByteArray(key);
    CFDataRef out = encodePlainText(d, k);
    releaseCFValues({d, k});
    return byteArrayFromCFData(out, true);
}

QByteArray coreDecodeCipherText(const QByteArray &cipher, const QByteArray &key)
{
    CFDataRef c = cfDataFromByteArray(cipher), k = cfDataFromByteArray(key);
    CFDataRef out = decodeCipherText(c, k);
    releaseCFValues({c, k});
    return byteArrayFromCFData(out, true);
}

QString coreRandomKeyText()
{
    CFDataRef random = randomLocalKey();
    CFStringRef hex = dataToHex(random);
    releaseCFValues({random});
    return stringFromCFString(hex, true);
}

// ---- server time ----

qint32 coreTimeRefusal(const QByteArray &reply, qint64 *serverTime)
{
    // The refusal is a short JSON object: nothing else is converted.
    if (reply.isEmpty() || reply.size() > 1024 || reply.at(0) != '{')
        return 0;
    // A reply turned away above leaves serverTime untouched; from here on it gets what the core
    // stored, or 0.
    CFDataRef data = cfDataFromByteArray(reply);
    int64_t now = 0;
    const qint32 result = peltoTimeRefusalCheck(data, &now);
    releaseCFValues({data});
    if (serverTime)
        *serverTime = now;
    return result;
}

QString coreResignRequest(const QString &request, int *status)
{
    CFStringRef text = cfStringFromString(request);
    int32_t st = 1;
    CFStringRef resigned = peltoResignRequest(text, &st);
    releaseCFValues({text});
    if (status)
        *status = st;
    return stringFromCFString(resigned, true);
}

// ---- check, decoding, acks ----

QString messageCheckRequest(int *status)
{
    int32_t st = 1;
    CFStringRef out = activeSessionMessageCheckString(activeSessionHandle(), &st);
    put(status, st);
    return stringFromCFString(out, true);
}

QString ackDownloadRequestWithStatus(const QStringList &msgIds, int *status)
{
    int32_t st = 1;
    CFMutableArrayRef ids = cfArrayFromStringList(msgIds);
    CFStringRef out = activeSessionAckDownloadString(activeSessionHandle(), ids, &st);
    // The array holds its strings without a retain of its own, so they are released along with it.
    releaseCFArrayAndValues(ids);
    put(status, st);
    return stringFromCFString(out, true);
}

QByteArray decodeCtxAudioBody(const QString &msgId, int *status)
{
    int32_t st = 1;
    CFStringRef id = cfStringFromString(msgId);
    CFDataRef out = activeSessionDecodeCtxGetAudioBody(activeSessionHandle(), id, &st);
    releaseCFValues({id});
    put(status, st);
    return byteArrayFromCFData(out, true);
}

qint32 decodeCtxAttachmentCount(const QString &msgId, int *status)
{
    int32_t st = 1;
    CFStringRef id = cfStringFromString(msgId);
    const qint32 count = activeSessionDecodeCtxGetNumAttach(activeSessionHandle(), id, &st);
    releaseCFValues({id});
    put(status, st);
    return count;
}

QByteArray decodeCtxAttachment(const QString &msgId, qint32 n, int *status)
{
    int32_t st = 1;
    CFStringRef id = cfStringFromString(msgId);
    CFNumberRef index = numberFromInt(n);
    PeltoAttachment *attachment = activeSessionDecodeCtxGetAttach(activeSessionHandle(), id, index, &st);
    releaseCFValues({id, index});
    put(status, st);
    if (!attachment)
        return QByteArray();
    // Copied before the attachment is freed, and with release false because the attachment still
    // holds the bytes.
    const QByteArray bytes = byteArrayFromCFData(attachment->bytes, false);
    peltoAttachmentFree(&attachment);
    return bytes;
}

qint32 closeDecodeCtx(const QString &msgId)
{
    CFStringRef id = cfStringFromString(msgId);
    const qint32 result = activeSessionCloseDecodeCtx(activeSessionHandle(), id);
    releaseCFValues({id});
    return result;
}

QString obscureMsgId(int *status)
{
    int32_t st = 1;
    CFStringRef out = activeSessionGetObscureMsgID(activeSessionHandle(), &st);
    put(status, st);
    return requestOrEmpty(out, st);
}

// ---- keys ----

qint32 keyUploadResult(const QByteArray &reply, int *status)
{
    // An empty reply does not reach the core: the status becomes -1 and the result -2.
    if (isEmptyReply(reply)) {
        put(status, -1);
        return -2;
    }
    int32_t st = 1;
    const qint32 result =
        resultOf(reply, [&](CFDataRef r) { return peltoGetKeyUploadResult(activeSessionHandle(), r, &st); });
    put(status, st);
    return result;
}

// ---- account, sync, suspend, ID link ----

QString selfQueryRequest(int *holderStatus)
{
    int32_t st = 1;
    CFStringRef out = activeSessionGetSelfQueryString(activeSessionHandle(), &st);
    put(holderStatus, st);
    return requestOrEmpty(out, st);
}

QString syncStatusRequest(bool on, int *holderStatus)
{
    int32_t st = 1;
    CFStringRef out = activeSessionSyncStatusString(activeSessionHandle(), on ? 1 : 0, &st);
    put(holderStatus, st);
    return requestOrEmpty(out, st);
}

qint32 syncStatusResult(const QByteArray &reply, int *holderStatus)
{
    int32_t unused = 1;
    const qint32 result =
        resultOf(reply, [&](CFDataRef r) { return peltoSyncStatusResult(activeSessionHandle(), r, &unused); });
    // The holder gets the returned code, not the status the core wrote, so it matches the return
    // value.
    put(holderStatus, result);
    return result;
}

QString suspendDeviceRequest(const QString &appId, int *holderStatus)
{
    // Besides reporting -2 without a core call, this test keeps empty text, which would convert to
    // null, away from the plain CFRelease below.
    if (appId.isEmpty()) {
        put(holderStatus, -2);
        return QString();
    }
    int32_t st = 1;
    CFStringRef id = cfStringFromString(appId);
    CFStringRef out = activeSessionSuspendDeviceString(activeSessionHandle(), id, &st);
    CFRelease(id);
    put(holderStatus, st);
    // Unlike requestOrEmpty, this passes on whatever text the core returned even with an error
    // status, so the caller must test the status.
    return stringFromCFString(out, true);
}

qint32 suspendDeviceResult(const QByteArray &reply, int *holderStatus)
{
    int32_t st = 1;
    const qint32 result =
        resultOf(reply, [&](CFDataRef r) { return peltoSuspendDeviceResult(activeSessionHandle(), r, &st); });
    // Here the holder gets the core's separate status, which may differ from the returned result.
    put(holderStatus, st);
    return result;
}

QString idConnectRequest(const QString &id, qint32 kind, qint32 link, int *holderStatus)
{
    int32_t st = 1;
    CFStringRef text = cfStringFromString(id);
    CFStringRef out = activeSessionIDConnectString(activeSessionHandle(), text, kind, link, &st);
    releaseCFValues({text});
    put(holderStatus, st);
    return stringFromCFString(out, true);
}

qint32 idConnectResult(const QByteArray &reply, int *holderStatus)
{
    int32_t unused = 1;
    const qint32 result =
        resultOf(reply, [&](CFDataRef r) { return peltoIDConnectResult(activeSessionHandle(), r, &unused); });
    // As in syncStatusResult, the returned code is also the status.
    put(holderStatus, result);
    return result;
}

QString suspendAccountRequest(const QString &keyText, int *holderStatus)
{
    int32_t st = 1;
    CFStringRef text = cfStringFromString(keyText);
    CFStringRef out = activeSessionSuspendAccountString(activeSessionHandle(), text, &st);
    releaseCFValues({text});
    put(holderStatus, st);
    return stringFromCFString(out, true);
}
