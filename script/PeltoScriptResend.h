#ifndef PELTOSCRIPTRESEND_H
#define PELTOSCRIPTRESEND_H

namespace PeltoCore {
class PeltoMessage;
}

// Whether the message is an outgoing one the server has not accepted yet:
// no server message ID, a temporary ID held.
bool isUnsentMessage(PeltoCore::PeltoMessage *message);

// Sends an unsent message again ("resend", "resendall"): drops a message
// being composed, waits out the send back-off, submits the re-send and
// returns its wait. Console thread.
bool resendMessage(PeltoCore::PeltoMessage *message);

#endif
