// Built with messages.
#include "session/ScrSession.h"

QString ScrSession::takeMessageText()
{
    return {};
}

AttachmentWidget *ScrSession::attachmentWidget(int) const
{
    return nullptr;
}

QImage ScrSession::attachmentImage(int) const
{
    return {};
}

QByteArray ScrSession::attachmentData(int) const
{
    return {};
}

void ScrSession::enableComposeTools()
{
}

void ScrSession::disableComposeTools()
{
}

void ScrSession::disableCaptureButtons()
{
}

void ScrSession::focusMessageEntry()
{
}

void ScrSession::showSendFailure(const QString &, bool)
{
}

void ScrSession::setConvoList(PeltoNotifyList *)
{
}

PeltoCore::PeltoConvo *ScrSession::currentConvo() const
{
    return nullptr;
}

void ScrSession::applyConvoTag(PeltoCore::PeltoConvo *)
{
}

void ScrSession::fillConvofind(QObject *)
{
}

QString ScrSession::destructTimeText(qint64)
{
    return {};
}

QString ScrSession::destructPlaceholderText(qint64, bool)
{
    return {};
}

void ScrSession::showError(const QString &errmsg)
{
    peltoScreen::showError(errmsg);
}

void ScrSession::slotMessageInputTextChanged()
{
}

void ScrSession::setDestructTag(long)
{
}

void ScrSession::onConvoEdit()
{
}

void ScrSession::peltoMsgFromLink(QString)
{
}

void ScrSession::onScroll()
{
}

void ScrSession::playerDone()
{
}

void ScrSession::playerPos(uint)
{
}

void ScrSession::onPlayAni()
{
}

void ScrSession::onMicAni()
{
}

void ScrSession::resetComposer()
{
}

void ScrSession::resetCaptureArea()
{
}

void ScrSession::setComposeDestructTime(int)
{
}

void ScrSession::setDestructSliderSeconds(int)
{
}

bool ScrSession::addImageAttachment(const QImage &)
{
    return false;
}

bool ScrSession::attachFile(const QString &)
{
    return false;
}

void ScrSession::showAttachmentLimit()
{
}

bool ScrSession::eventFilter(QObject *, QEvent *)
{
    return false;
}

void ScrSession::onAttachmentButtonClicked()
{
}

void ScrSession::onDropFile()
{
}

void ScrSession::checkAvailable()
{
}

void ScrSession::onRemoveAttachment()
{
}

void ScrSession::onMsgSlider()
{
}

void ScrSession::onMsgDestructValueChanged(int)
{
}

void ScrSession::onMsgDestructSliderReleased()
{
}

void ScrSession::onDestruct(ulong)
{
}
