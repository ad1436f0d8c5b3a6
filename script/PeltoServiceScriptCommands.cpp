/*
 * Creates the script command objects in groups and hands the joined list to
 * registerScriptCommands(), whose answer is returned. Each group function allocates new objects on
 * every call and keeps no pointer to them, so the caller takes them over. A second call to
 * registerAllScriptCommands() would therefore build a second set. A command class that is in none
 * of the joined lists is not registered here.
 */
#include "script/PeltoServiceScriptCommands.h"

#include "script/PeltoScriptCommands.h"
#include "script/PeltoBlockContact.h"
#include "script/PeltoBlockuser.h"
#include "script/PeltoClockSet.h"
#include "script/PeltoClockStart.h"
#include "script/PeltoClockStop.h"
#include "script/PeltoCheckMessages.h"
#include "script/PeltoCloseConvo.h"
#include "script/PeltoConvoFind.h"
#include "script/PeltoConvoFindAdduser.h"
#include "script/PeltoConvoFindDeluser.h"
#include "script/PeltoConvoFindSetup.h"
#include "script/PeltoConvoFindShowuser.h"
#include "script/PeltoConvoUnfind.h"
#include "script/PeltoDBSanity.h"
#include "script/PeltoDelConvo.h"
#include "script/PeltoDelMessage.h"
#include "script/PeltoDispAccount.h"
#include "script/PeltoDispApps.h"
#include "script/PeltoDispContacts.h"
#include "script/PeltoDispConvo.h"
#include "script/PeltoDispConvos.h"
#include "script/PeltoDispPrivacy.h"
#include "script/PeltoDumpErrors.h"
#include "script/PeltoFetchBackup.h"
#include "script/PeltoGetConvos.h"
#include "script/PeltoGetDeviceInfo.h"
#include "script/PeltoGetPrivacy.h"
#include "script/PeltoGetUsers.h"
#include "script/PeltoLinkID.h"
#include "script/PeltoListUsers.h"
#include "script/PeltoLogin.h"
#include "script/PeltoLogout.h"
#include "script/PeltoMsgAttach.h"
#include "script/PeltoMsgSend.h"
#include "script/PeltoMsgSetDefaultTTL.h"
#include "script/PeltoMsgSetTTL.h"
#include "script/PeltoMsgText.h"
#include "script/PeltoMsgunsend.h"
#include "script/PeltoNewmsg.h"
#include "script/PeltoOpenConvo.h"
#include "script/PeltoOpenMsg.h"
#include "script/PeltoReRegister.h"
#include "script/PeltoRegister.h"
#include "script/PeltoRelogin.h"
#include "script/PeltoResend.h"
#include "script/PeltoResendAll.h"
#include "script/PeltoSaveAttachment.h"
#include "script/PeltoSaveAudio.h"
#include "script/PeltoSendAudio.h"
#include "script/PeltoSetPrivacyMode.h"
#include "script/PeltoSetUserNickname.h"
#include "script/PeltoSuperShred.h"
#include "script/PeltoSuspendDevice.h"
#include "script/PeltoTimeCmd.h"
#include "script/PeltoUnLinkID.h"
#include "script/PeltoUnblockContact.h"
#include "script/PeltoUnblockuser.h"
#include "script/PeltoUnlock.h"
#include "script/PeltoUnlockAll.h"
#include "script/PeltoValidateContact.h"
#include "script/PeltoValidateUser.h"

// Calling this just to look at the list would leave the new objects without an owner.
QList<PeltoScriptCommand *> sessionScriptCommands()
{
    return {new PeltoLogin, new PeltoRegister, new PeltoReRegister, new PeltoRelogin, new PeltoLogout,
            new PeltoGetDeviceInfo, new PeltoDispAccount, new PeltoSuspendDevice, new PeltoMsgSetDefaultTTL};
}

// The braces fix the order: the constructors run from left to right and the list keeps that
// sequence, so moving an entry moves it in the table.
QList<PeltoScriptCommand *> conversationScriptCommands()
{
    return {new PeltoGetConvos, new PeltoDispConvos, new PeltoOpenConvo, new PeltoCloseConvo, new PeltoDelConvo,
            new PeltoDispConvo, new PeltoConvoFindSetup, new PeltoConvoFindAdduser, new PeltoConvoFindDeluser,
            new PeltoConvoFindShowuser, new PeltoConvoUnfind, new PeltoConvoFind};
}

// PeltoSendAudio asks for an open convo through its own NeedsOpenConvo flag; being in this group
// sets no such condition.
QList<PeltoScriptCommand *> messageScriptCommands()
{
    return {new PeltoCheckMessages, new PeltoOpenMsg, new PeltoUnlock, new PeltoUnlockAll, new PeltoDelMessage,
            new PeltoSaveAttachment, new PeltoSaveAudio, new PeltoMsgText, new PeltoMsgAttach, new PeltoMsgSetTTL,
            new PeltoNewmsg, new PeltoMsgSend, new PeltoMsgunsend, new PeltoResend, new PeltoResendAll,
            new PeltoSendAudio};
}

// PeltoUnblockContact and PeltoSetUserNickname take a user's position and so pass NeedsUserList
// themselves, while PeltoSetPrivacyMode and PeltoUnLinkID need no list and pass 0.
QList<PeltoScriptCommand *> userScriptCommands()
{
    return {new PeltoGetUsers, new PeltoListUsers, new PeltoSetUserNickname, new PeltoValidateUser,
            new PeltoValidateContact, new PeltoDispContacts, new PeltoBlockContact, new PeltoUnblockContact,
            new PeltoBlockuser, new PeltoUnblockuser, new PeltoGetPrivacy, new PeltoDispPrivacy,
            new PeltoSetPrivacyMode, new PeltoFetchBackup, new PeltoLinkID, new PeltoUnLinkID};
}

// PeltoTimeCmd keeps its timer inside the object, so the instance built here must be the one that
// runs each time, or "time" would have no earlier run to measure from.
QList<PeltoScriptCommand *> clockScriptCommands()
{
    return {new PeltoClockStart, new PeltoClockStop, new PeltoClockSet, new PeltoSuperShred, new PeltoDBSanity,
            new PeltoDumpErrors, new PeltoDispApps, new PeltoTimeCmd};
}

bool registerAllScriptCommands()
{
    // The + operators fix the order of the joined list, but C++ leaves open in which order the six
    // functions are called. No command constructor may rely on one from another group having run.
    return registerScriptCommands(sessionScriptCommands() + conversationScriptCommands() + messageScriptCommands()
                                  + userScriptCommands() + utilityScriptCommands() + clockScriptCommands());
}
