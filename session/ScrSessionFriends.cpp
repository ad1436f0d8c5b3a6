// Built with friends.
#include "session/ScrSession.h"

void ScrSession::showUser(PeltoCore::PeltoUser *)
{
}

void ScrSession::selectFriend(const QString &)
{
}

void ScrSession::setContacts(const QList<Contact *> &)
{
}

void ScrSession::clearContacts()
{
}

void ScrSession::relayoutFriends()
{
}

void ScrSession::setFriendlessVisible(bool)
{
}

int ScrSession::friendRows() const
{
    return 0;
}

void ScrSession::setBlockListMode(bool)
{
}

UserDelegate *ScrSession::friendsDelegate() const
{
    return nullptr;
}

void ScrSession::onStarUser()
{
}

void ScrSession::onNickname()
{
}

void ScrSession::onTrashUser(QString)
{
}

void ScrSession::actDeleteUser()
{
}

void ScrSession::actMessageUser()
{
}

void ScrSession::actShowUser()
{
}

void ScrSession::onBlockUser()
{
}

void ScrSession::blockEntered(QString)
{
}

void ScrSession::onDeleteBlockedUser(PeltoCore::PeltoUser *)
{
}

void ScrSession::newBlocklist()
{
}

void ScrSession::onNewFriend(QString)
{
}

void ScrSession::onImportVerificationKey()
{
}

void ScrSession::keyValidateCleanup()
{
}

void ScrSession::keyValidateUserValidated()
{
}

void ScrSession::setupFriendPages()
{
}

void ScrSession::setKeyVerificationEnabled(bool)
{
}

void ScrSession::showKeyValidationRequestSent(const QString &)
{
}

void ScrSession::prepareFriendsPage()
{
}

void ScrSession::offerRecipient(PeltoCore::PeltoUser *)
{
}

void ScrSession::prepareNewMessagePage()
{
}
