#ifndef PELTOCOREBRIDGE_H
#define PELTOCOREBRIDGE_H

// The one place where Qt values become core-library values and back, the holder
// of the core session handle, and the small wrappers around core calls that many
// parts of the program share.
//
// Conversions run in any thread and hold no state. A conversion that creates a
// CF object hands it to the caller, who releases it after the core call; a
// conversion that reads one takes a release flag (set: the object is released
// after reading; clear: it stays with its owner, e.g. a core record).
//
// Wrappers convert their arguments, call the core with activeSessionHandle()
// first, release what they made and report the core status through the int
// out-word. Statuses the wrappers make themselves: -1 nothing to work on (empty
// reply, empty body), -2 empty or unusable input.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <initializer_list>

#include "CFLite.h"
#include "PeltoCore.h"

// ---- session handle ----

// The held core session handle; 0 when no session is open.
quint32 activeSessionHandle();
// Holds h. When both the held handle and h are non-zero, the held session is
// logged out first and the result of that logout is returned; otherwise the
// previous handle is returned.
qint32 setActiveSessionHandle(quint32 h);

// ---- conversions ----

// Null gives the null text; an empty CF string gives the empty (not null) text.
QString stringFromCFString(CFStringRef string, bool release);
// An empty text gives null.
CFStringRef cfStringFromString(const QString &text);
// Null gives an empty array.
QByteArray byteArrayFromCFData(CFDataRef data, bool release);
// An empty array gives null.
CFDataRef cfDataFromByteArray(const QByteArray &bytes);
// Null gives 0.
qint32 cfNumberToInt(CFNumberRef number, bool release);
qint64 cfNumberToLong(CFNumberRef number, bool release);
CFNumberRef cfNumberFromInt(qint32 value);
CFNumberRef cfNumberFromLong(qint64 value);
// An empty list gives null; empty texts are left out. The caller owns the
// array and its strings (free with releaseCFArrayAndValues).
CFMutableArrayRef cfArrayFromStringList(const QStringList &texts);
// Null, or a value that is not a CF array, gives an empty list and is never
// released, even with the flag set.
QStringList stringListFromCFArray(CFTypeRef array, bool release);
// Releases every element, then the array.
void releaseCFArrayAndValues(CFArrayRef array);
// Releases each value that is not null (what the conversions above made for a call).
void releaseCFValues(std::initializer_list<CFTypeRef> values);

// ---- local encryption (the session's stable per-account key) ----

QByteArray coreEncryptBytes(const QByteArray &data, int *status);
QByteArray coreDecryptBytes(const QByteArray &data, int *status);
QByteArray coreEncryptString(const QString &text, int *status);
QString coreDecryptString(const QByteArray &data, int *status);
QByteArray coreEncryptNumber(qint64 value, int *status);
// The fallback is handed to the core, which returns it for empty data.
qint64 coreDecryptNumber(const QByteArray &data, qint64 fallback, int *status);

// ---- database key and key file (no session needed) ----

// 64 hex digits derived from the password and the user's SID text.
QString coreDatabaseKey(int *status, const QString &password, const QString &sidText);
QString coreDatabasePath(int *status, const QString &password, const QString &sidText, const QString &name);
// Authenticated encryption; decoding with a wrong key or damaged input gives an
// empty array, never other bytes.
QByteArray coreEncodePlainText(const QByteArray &data, const QByteArray &key);
QByteArray coreDecodeCipherText(const QByteArray &cipher, const QByteArray &key);
// A fresh random key as hexadecimal text (randomLocalKey, then dataToHex).
QString coreRandomKeyText();

// ---- server time (no session needed) ----

// A refusal of a request's time: 0 none, 1 with the server's time (the core
// has noted it; it goes to serverTime), 2 without it. Large replies (message
// bodies) are not read.
qint32 coreTimeRefusal(const QByteArray &reply, qint64 *serverTime);
// The request text signed anew in the server's time; empty with the core's
// status when no key of its device is held.
QString coreResignRequest(const QString &request, int *status);

// ---- check, decoding, acks ----

QString messageCheckRequest(int *status);
QString ackDownloadRequestWithStatus(const QStringList &msgIds, int *status);
QByteArray decodeCtxAudioBody(const QString &msgId, int *status);
qint32 decodeCtxAttachmentCount(const QString &msgId, int *status);
QByteArray decodeCtxAttachment(const QString &msgId, qint32 n, int *status);
qint32 closeDecodeCtx(const QString &msgId);
QString obscureMsgId(int *status);

// ---- keys ----

// Empty reply: status -1 and result -2 without a core call.
qint32 keyUploadResult(const QByteArray &reply, int *status);

// ---- account, sync, suspend, ID link (status goes to the caller's holder) ----

QString selfQueryRequest(int *holderStatus);
QString syncStatusRequest(bool on, int *holderStatus);
qint32 syncStatusResult(const QByteArray &reply, int *holderStatus);
// Empty appId: status -2 and the null text.
QString suspendDeviceRequest(const QString &appId, int *holderStatus);
qint32 suspendDeviceResult(const QByteArray &reply, int *holderStatus);
QString idConnectRequest(const QString &id, qint32 kind, qint32 link, int *holderStatus);
qint32 idConnectResult(const QByteArray &reply, int *holderStatus);
QString suspendAccountRequest(const QString &keyText, int *holderStatus);

#endif
