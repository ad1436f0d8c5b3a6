// Built with friends.
#include "peltoMain.h"

// The body is empty, as in the other methods of this group: the argument is dropped on return and
// no member changes.
void peltoMain::addUser(QString)
{
}

void peltoMain::adduserStart(QString)
{
}

void peltoMain::adduserDone(PeltoService *)
{
}

void peltoMain::contactDone(PeltoService *)
{
}

void peltoMain::userconvoDone(PeltoService *)
{
}

void peltoMain::specifiedConvoStart(QString)
{
}

void peltoMain::specifiedConvoDone(PeltoService *)
{
}

void peltoMain::groupconvoDone(PeltoService *)
{
}

// One of three overloads told apart by the argument alone. A connect by member pointer has to name
// the one it wants, for instance with qOverload, or it won't compile.
void peltoMain::privacyStart(PeltoCore::PeltoUser *)
{
}

void peltoMain::privacyStart()
{
}

void peltoMain::privacyStart(QString)
{
}

void peltoMain::privacyDone(PeltoService *)
{
}

void peltoMain::blocklistStart()
{
}

void peltoMain::blocklistDone(PeltoService *)
{
}

void peltoMain::switchlistStart()
{
}

void peltoMain::switchlistDone(PeltoService *)
{
}

void peltoMain::openUser(PeltoCore::PeltoUser *)
{
}

void peltoMain::openConvo(PeltoCore::PeltoConvo *)
{
}

void peltoMain::killConvo(PeltoCore::PeltoConvo *)
{
}

void peltoMain::setNickname(QString)
{
}

void peltoMain::starUser()
{
}

void peltoMain::trashUser()
{
}

void peltoMain::setIcon(QImage)
{
}

void peltoMain::groupconvoStart(PeltoCore::PeltoConvo *)
{
}

void peltoMain::acceptKeyVerification(PeltoCore::PeltoMessage *)
{
}
