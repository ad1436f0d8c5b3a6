// Built with friends.
// Answering a friend's key verification request: by e-mail (a notice to the
// friend, no copy kept, and a draft without recipient) or by the clipboard.
// The video answer needs the key-video recorder and is offered once it exists.

#include "session/ScrSession.h"

#include "db/PeltoMessage.h"
#include "db/PeltoUser.h"
#include "session/SessionScreenHost.h"
#include "session/PeltoKeyRequestDialog.h"

using PeltoCore::PeltoUser;

void ScrSession::acceptKeyRequest(PeltoCore::PeltoMessage *request)
{
    PeltoUser *sender = request ? request->sender() : nullptr;
    if (!sender)
        return;
    const QString ownName = loggedInUserName();
    const QString friendName = sender->displayName();
    // The answer proves the answerer: it carries the answerer's own key, the
    // one the requester compares with what its core computes for this user.
    int status = 0;
    PeltoUser *self = PeltoUser::selfUser();
    QString key = self ? PeltoUser::identityLong(self, &status) : QString();
    if (status != 1)
        key.clear();
    const QString title = PeltoKeyRequestDialog::title();
    const QString body = PeltoKeyRequestDialog::body(ownName, friendName, key);

    // The video answer needs a camera to record it.
    switch (PeltoKeyRequestDialog::choose(this, main->cameraCount() > 0)) {
    case PeltoKeyRequestDialog::VideoAnswer:
        startKeyVideo(request);
        break;
    case PeltoKeyRequestDialog::EmailAnswer:
        main->sendAndDeleteMsg(sender, tr("User Verification Sent Via Email"));
        main->composeEmail(title, body);
        break;
    case PeltoKeyRequestDialog::ClipboardAnswer:
        main->copyToClipboard(title + QStringLiteral("\n") + body);
        break;
    default:
        break;
    }
}

void ScrSession::keyValidateOnCancel()
{
    if (returnPage)
        showContentPage(returnPage);
    keyValidateCleanup();
    stopAllMedia();
}
