/*
 * Turns a numeric status of the core library into one sentence for display, through a single
 * switch that keeps no state. Code 1 gives the success text, 0 and the negative codes down to -31
 * give failure texts, and a code outside that range still gets a text that carries its number.
 */
#include "app/PeltoStatusStrings.h"

// The text is looked up anew on each call, so a translator installed between two calls takes
// effect at the next one. Each literal is also the key into the translation catalogue: changing
// its spelling or even a space here detaches it from its existing translation, and the source text
// is shown until the catalogue follows.
QString PeltoStatusStrings::text(int code, const QString &contactEmail) const
{
    switch (code) {
    case 1: return tr("Success!");
    // Zero is a failure here, not success. The address is joined on after tr(), which keeps it out
    // of the catalogue; the space before it belongs to the translated literal, so a translation
    // has to end in one too.
    case 0: return tr("Internal error inside the libPeltoCore library. Please let me know. ") + contactEmail;
    case -1: return tr("An unknown error has occurred.");
    case -2: return tr("One of the fields that has been passed into the library did not pass validation EX: Has a letter when all numbers required");
    case -3: return tr("A registration context is already in progress. This should be handled as a singleton. The library can only handle one at a time.");
    case -4: return tr("A registration context command has been passed into the library without a registration context having been created");
    case -5: return tr("A session was attempted to be created while another session is already in progress.  Like registration, a PeltoSession must be a singleton. A logout must happen on the previous session before starting a new one.");
    case -6: return tr("A session command has been passed into the library while there is no active session");
    case -7: return tr("Login Error - Incorrect Password");
    case -8: return tr("The session has been corrupted by a previous command. Please let me know. ") + contactEmail;
    case -9: return tr("You are attempting to call a function on a compose context, even though one does not exist. Make sure to read the documentation and balance your initCompose and endCompose calls");
    case -10: return tr("The library could not find the recipient you are looking for");
    case -11: return tr("You are attempting to call a compose context function that is not available in the current compose type. Please check the documention of PeltoComposeCtx");
    case -12: return tr("The Self Destruct time you attempted to set is invalid. Valid values are 1 Sec - 7 days (In seconds)");
    case -13: return tr("You have already added the maximum amount of attachments");
    case -14: return tr("You are attempting to delete an attachment that does not exist (check slot number)");
    case -15: return tr("You are attempting to send a message that is empty. A message must have at least a body or attachment to be sent");
    case -16: return tr("The key for this message is missing");
    case -17: return tr("You are attempting to send a message with 0 recipients");
    case -18: return tr("You are attempting to add an attachment with a slot number that has already been used");
    case -19: return tr("There was an error decrypting the input to a function");
    case -20: return tr("The decode context already exists (this error can be ignored since a duplicate is not created)");
    case -21: return tr("A decode context can't be found for the msgID provided");
    case -22: return tr("You are trying to perform an PeltoInbox function on a PeltoOutbox object");
    case -23: return tr("The message has failed to unlock properly");
    case -24: return tr("You can't perform the function you requested because the message in question has not been unlocked");
    case -25: return tr("You are trying to perform a TxtMessage/Attachment function on an audio message or visa versa");
    case -26: return tr("The messsage you are attempting to open is corrupted");
    case -27: return tr("You are trying to perform a privacy management function without initializing the privacy manager");
    case -28: return tr("You are trying to access a contact query that does not exist");
    case -29: return tr("No contact query is in progress even though you are trying to access one");
    case -30: return tr("You are looking for an encode context that does not exist or has already been closed");
    case -31: return tr("A ECC Key downloaded had a bad signature");
    // Reached by codes without a case above, for instance 2 or -32; the latter gives "Unknown
    // error -32" when no translation is loaded. A code added to the library thus shows up by its
    // number until it gets a case here.
    default: return tr("Unknown error ") + QString::number(code);
    }
}
