#ifndef PELTOSCRIPTRESEND_H
#define PELTOSCRIPTRESEND_H

#include <QString>
#include <QStringList>

namespace PeltoCore {
class PeltoMessage;
}

// Whether the message is an outgoing one the server has not accepted yet:
// no server message ID, a temporary ID held.
bool isUnsentMessage(PeltoCore::PeltoMessage *message);

// The list keys of the open conversation's unsent messages, read under the
// conversation cleanup lock. A re-send waits up to a minute, while other
// threads may delete messages: the commands keep these keys, never message
// pointers, between sends.
QStringList unsentMessageKeys();
// The key of the unsent message at that position, or the empty text.
QString unsentMessageKeyAt(int position);

// Sends an unsent message again ("resend", "resendall"): drops a message
// being composed, waits out the send back-off, finds the message by its key
// in the open conversation again (false when it has gone or was accepted
// meanwhile), submits the re-send and returns its wait. Console thread.
bool resendMessage(const QString &key);

#endif
