/*
 * Shows one user for editing: nickname, picture, star, block state and key verification. setUser()
 * stores the user pointer and fills everything from it; the update methods later re-read that same
 * user, so it must stay alive while shown. Most edits leave as signals, but a key request goes
 * straight to `main`. The nickname has two widgets that take turns, a shortened label and the edit
 * field holding the full text. updateVerificationState() and updateAvatar() do nothing without a
 * user.
 */
#include "session/PeltoEditFriendPage.h"

#include "db/PeltoUser.h"
#include "forms/ui_PeltoEditFriendPage.h"
#include "peltowidgets/PeltoDrawing.h"
#include "peltowidgets/PeltoStyle.h"
#include "session/PeltoPageHeader.h"
#include "session/PeltoPageHost.h"

#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>

using PeltoCore::PeltoUser;

// Shared by all pages of this class, whereas the button's connection and visibility are set for
// each page.
bool PeltoEditFriendPage::keyVerificationEnabled = false;

namespace {
// Pixel sizes: the badge drawn on the page, the square picture sent with signalSetIcon, and the
// width at which the nickname label is cut.
const int badgeSize = 175;
const int pictureSize = 200;
const int nameLabelWidth = 400;

void applyBlock(QWidget *widget, const QString &selector)
{
    widget->setStyleSheet(PeltoStyle::styleBlock(selector));
}

// The favourite star at the top left and the key at the left, over a badge.
void drawMarks(QImage &badge, PeltoUser *user)
{
    PeltoUser::loadIcons();
    QPainter painter(&badge);
    if (user->isStarred)
        painter.drawImage(QPoint(0, 10), PeltoUser::starLargeImage());
    // Any state but 0 draws a key, so a pending request (2) shows one as well as a verified user
    // (1). The key's top edge is at 175 - 45 = 130.
    if (user->Verified != 0)
        painter.drawImage(QPoint(0, badgeSize - 45), user->keyStatusLargeImage());
}
} // namespace

PeltoEditFriendPage::PeltoEditFriendPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoEditFriendPage)
{
    ui->setupUi(contentFrame);
    // The five action buttons show their "#hover" looks of the style sheet.
    for (PeltoToolButton *button : {ui->starUser, ui->validateUserButton, ui->addConvo, ui->blockUser, ui->trashUser})
        button->setStyleSelector(QStringLiteral("QToolButton#editFriendButton"));
    ui->nickNameLabel->setStyleSelector(QStringLiteral("QLabel#nickNameLabel"));

    connect(ui->blockUser, &QToolButton::clicked, this, &PeltoEditFriendPage::signalBlockUser);
    connect(ui->starUser, &QToolButton::clicked, this, &PeltoEditFriendPage::signalStarUser);
    // shownName is read at the click, so the signal carries the user shown then, not the one at
    // construction.
    connect(ui->trashUser, &QToolButton::clicked, this, [this] { emit signalTrashUser(shownName); });
    connect(ui->editIconLabel, &PeltoLabel::clicked, this, &PeltoEditFriendPage::slotBadgeClicked);
    ui->nickname->setMode(1);

    header()->setTitle(tr("Edit friend"));
    // Shared by all pages; the null check keeps later pages from adding the same files again.
    static QIcon arrow;
    if (arrow.isNull()) {
        arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
        arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    }
    header()->addBackButton(arrow);
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoEditFriendPage::signalBack, Qt::DirectConnection);

    ui->nickname->hide();
    ui->nickNameLabel->setText(ui->nickname->text().isEmpty() ? ui->nickname->placeholderText()
                                                               : ui->nickname->text());
    connect(ui->nickname, &QLineEdit::editingFinished, this, &PeltoEditFriendPage::finishNicknameEdit);
    // Remembers the text from before the change, which Escape puts back in eventFilter().
    connect(ui->nickname, &PeltoLineEdit::signalTextChangeBegin, this, [this] {
        savedNickname = ui->nickname->text();
        updateNickNameLabel();
    });
    connect(ui->kvEnterKeyButton, &QPushButton::clicked, this, &PeltoEditFriendPage::signalImportVerificationKey);
    connect(ui->kvSendRequestButton, &QPushButton::clicked, this, &PeltoEditFriendPage::sendKeyRequest,
            Qt::DirectConnection);
    connect(ui->addConvo, &QToolButton::clicked, this, &PeltoEditFriendPage::signalConvoStart);
    connect(ui->nickNameLabel, &PeltoLabel::clicked, this, &PeltoEditFriendPage::startNicknameEdit);
    // The page filters its own events. Key releases that a child leaves unhandled travel up to its
    // parents and can arrive here.
    installEventFilter(this);
}

PeltoEditFriendPage::~PeltoEditFriendPage()
{
    delete ui;
}

void PeltoEditFriendPage::enableKeyVerification()
{
    keyVerificationEnabled = true;
    // UniqueConnection makes repeated calls harmless: with two connections one click would toggle
    // the section twice and show no change.
    connect(ui->validateUserButton, &QToolButton::clicked, this, &PeltoEditFriendPage::slotValidateUser,
            Qt::UniqueConnection);
}

void PeltoEditFriendPage::disableKeyVerification()
{
    // From here on updateVerificationState() returns at once and leaves the button's look alone.
    keyVerificationEnabled = false;
    ui->gridLayoutToolbuttons->removeWidget(ui->validateUserButton);
    ui->validateUserButton->hide();
}

QString PeltoEditFriendPage::nicknameText() const
{
    return ui->nickname->text();
}

QString PeltoEditFriendPage::keyText() const
{
    return ui->kvEnterKeyText->text();
}

// --- Names --------------------------------------------------------------------

QString PeltoEditFriendPage::idWithoutSuffix() const
{
    if (!user)
        return QString();
    const QString id = user->userId();
    const int at = id.indexOf(QLatin1Char('@'));
    // Only the exact ending after the first "@" is cut: "user1@pelto" gives "user1", while
    // "user1@other" and "user1@x@pelto" stay whole.
    if (at >= 0 && id.mid(at) == QLatin1String("@pelto"))
        return id.left(at);
    return id;
}

// The alias if there is one, otherwise the shortened ID; empty without a user.
QString PeltoEditFriendPage::badgeName() const
{
    const QString nick = user ? user->alias() : QString();
    return nick.isEmpty() ? idWithoutSuffix() : nick;
}

// The field's text comes first, then badgeName(). Only the label is shortened; the field keeps the
// full text for editing.
void PeltoEditFriendPage::updateNickNameLabel()
{
    QString text = ui->nickname->text();
    if (text.isEmpty() && user)
        text = badgeName();
    const QFontMetrics metrics(ui->nickNameLabel->font());
    ui->nickNameLabel->setText(metrics.elidedText(text, Qt::ElideRight, nameLabelWidth));
}

// --- Showing a user -------------------------------------------------------------

void PeltoEditFriendPage::setUser(PeltoUser *shown, const QString &idText, const QString &displayName,
                                  bool allowListMode)
{
    ui->gridLayoutToolbuttons->setAlignment(ui->blockUser, Qt::AlignHCenter);
    // `shown` must not be null, as it is used at once. The support account is matched in any
    // letter case. It gets no nickname or picture editing, and its ID line is not refreshed here
    // because the empty nickname hides that line further down.
    const bool support = shown->userId().compare(QLatin1String("pelto"), Qt::CaseInsensitive) == 0;
    if (support) {
        ui->nickname->clear();
    } else {
        ui->peltoid->setText(tr("Pelto %1: %2").arg(tr("ID"), idText));
        ui->nickname->setText(shown->alias());
    }
    ui->editIconLabel->setEnabled(!support);
    ui->nickname->setEnabled(!support);
    ui->nickname->textChangedSlot();
    // Set before the calls below: the label falls back on this user's name, and the block and star
    // methods use the pointer unchecked.
    user = shown;
    updateNickNameLabel();

    showBlockState(allowListMode);
    showStarState();

    ui->kvEnterKeyText->clear();
    ui->usericon->setFocus(Qt::OtherFocusReason);
    setSecuritySectionVisible(false);

    ui->nickname->setPlaceholderText(displayName);
    ui->nickname->textChangedSlot();
    updateNickNameLabel();
    // With a blank nickname, spaces included, the separate ID line is hidden.
    ui->peltoid->setVisible(!ui->nickname->text().trimmed().isEmpty());

    const QString own = main ? main->accountUserName() : QString();
    // The empty check keeps a missing `main` or account name from matching an empty display name.
    ownAccount = !own.isEmpty() && displayName == own;
    if (ownAccount) {
        // Comes after showBlockState(), which may just have enabled the conversation button.
        for (QWidget *button : {static_cast<QWidget *>(ui->addConvo), static_cast<QWidget *>(ui->validateUserButton),
                                static_cast<QWidget *>(ui->trashUser), static_cast<QWidget *>(ui->blockUser),
                                static_cast<QWidget *>(ui->starUser)})
            button->setEnabled(false);
    } else {
        // The conversation button is left out on purpose of this branch: showBlockState() has
        // already decided it from the block and hidden states.
        ui->blockUser->setEnabled(true);
        ui->trashUser->setEnabled(true);
        ui->starUser->setEnabled(true);
        ui->validateUserButton->setEnabled(true);
    }
    shownName = displayName;
    // Needs ownAccount from above to decide whether the key button may be enabled.
    updateVerificationState();
    updateAvatar();
}

// Listed on a block list gives true != false, so blocked; listed on an allow list gives true !=
// true, so not blocked; unlisted on an allow list is blocked. Needs a user to be set.
void PeltoEditFriendPage::showBlockState(bool allowListMode)
{
    // On a block list the listed are blocked; on an allow list the unlisted.
    const bool blocked = user->onPrivacyList != allowListMode;
    if (!blocked) {
        applyBlock(ui->blockUser, QStringLiteral("#blockUser#unblocked"));
        ui->blockUser->setToolTip(tr("Block"));
        ui->labelBlock->clear();
        // A hidden user cannot be written to even when not blocked.
        ui->addConvo->setEnabled(!user->isHidden);
    } else {
        ui->addConvo->setEnabled(false);
        applyBlock(ui->blockUser, QStringLiteral("#blockUser#blocked"));
        ui->blockUser->setToolTip(tr("Unblock"));
        ui->labelBlock->setText(tr("unblock"));
    }
}

void PeltoEditFriendPage::showStarState()
{
    if (user->isStarred) {
        applyBlock(ui->starUser, QStringLiteral("#starUser#starred"));
        ui->starUser->setToolTip(tr("Remove Favorite"));
    } else {
        applyBlock(ui->starUser, QStringLiteral("#starUser#unstarred"));
        ui->starUser->setToolTip(tr("Add Favorite"));
    }
}

void PeltoEditFriendPage::setSecuritySectionVisible(bool visible)
{
    // The casts give the braced list one element type; the widgets' differing classes would not
    // allow it to be deduced.
    for (QWidget *widget : {static_cast<QWidget *>(ui->securitySettingsHeader),
                            static_cast<QWidget *>(ui->kvStatusLabel), static_cast<QWidget *>(ui->kvStatusText),
                            static_cast<QWidget *>(ui->kvSendRequestButton),
                            static_cast<QWidget *>(ui->kvEnterKeyLabel), static_cast<QWidget *>(ui->kvEnterKeyText),
                            static_cast<QWidget *>(ui->kvEnterKeyButton)})
        widget->setVisible(visible);
}

void PeltoEditFriendPage::slotValidateUser()
{
    // The header stands for the whole section, as its widgets are switched together. isHidden()
    // tells whether the widget itself was hidden, even while the page is not on screen.
    setSecuritySectionVisible(ui->securitySettingsHeader->isHidden());
}

// For changes to the user already shown. The nickname, block and star displays are not touched.
void PeltoEditFriendPage::refreshUserState()
{
    updateAvatar();
    updateVerificationState();
}

void PeltoEditFriendPage::updateVerificationState()
{
    // With verification off, the button keeps the state setUser() gave it.
    if (!keyVerificationEnabled || !user)
        return;
    // Returns early because the last line of this method would enable the button again for a
    // hidden user.
    if (user->isHidden) {
        applyBlock(ui->validateUserButton, QStringLiteral("validateUserButton#hidden"));
        ui->validateUserButton->setEnabled(false);
        return;
    }
    // 2 is a request under way, 1 is verified, and any other value is shown as unverified.
    if (user->Verified == 2) {
        applyBlock(ui->validateUserButton, QStringLiteral("validateUserButton#pending"));
        ui->kvStatusText->setStyleSheet(QStringLiteral("color: #f39200;"));
        ui->kvStatusText->setText(tr("Request sent ..."));
    } else if (user->Verified == 1) {
        applyBlock(ui->validateUserButton, QStringLiteral("validateUserButton#verified"));
        ui->kvStatusText->setStyleSheet(QStringLiteral("color: gray;"));
        ui->kvStatusText->setText(tr("Verified"));
    } else {
        applyBlock(ui->validateUserButton, QStringLiteral("validateUserButton#default"));
        ui->kvStatusText->setStyleSheet(QStringLiteral("color: gray;"));
        ui->kvStatusText->setText(tr("Unverified"));
    }
    // The verification state must not turn the key back on for oneself.
    ui->validateUserButton->setEnabled(!ownAccount);
}

void PeltoEditFriendPage::updateAvatar()
{
    if (!user)
        return;
    // The stored picture is read once per user, with its row id bound.
    QImage *picture = userPicture(user);
    QImage badge;
    if (picture && !picture->isNull()) {
        // Stretched to 175 by 175 without keeping proportions. Pictures from takePicture() are
        // already square, so they are not distorted.
        badge = circleCrop(picture->scaled(badgeSize, badgeSize, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        ui->editIconLabel->setText(tr("Remove Photo"));
        // Decides what the next click on the picture label does: remove the photo or choose one.
        hasPhoto = true;
    } else {
        hasPhoto = false;
        ui->editIconLabel->setText(tr("Add Photo"));
        // Up to this point the user has no usable picture, so initials from the alias or ID stand
        // in. The image is allocated for the caller, hence the copy and the delete.
        QImage *initials = makeInitialsAvatar(initialsFromName(badgeName(), 2), badgeSize, user->Verified != 0);
        badge = *initials;
        delete initials;
    }
    // Drawn after cropping, so the circle does not cut off the star or the key.
    drawMarks(badge, user);
    ui->usericon->setPixmap(QPixmap::fromImage(badge));
}

// --- Nickname ---------------------------------------------------------------

void PeltoEditFriendPage::startNicknameEdit()
{
    // The field is shown before it is given the focus, since a hidden widget cannot hold it.
    ui->nickNameLabel->hide();
    ui->nickname->show();
    ui->nickname->setFocus(Qt::OtherFocusReason);
}

// Runs when Enter is pressed or the field loses the focus, and signals even if the text is
// unchanged.
void PeltoEditFriendPage::finishNicknameEdit()
{
    updateNickNameLabel();
    {
        // Losing the focus would finish the editing a second time.
        const QSignalBlocker blocker(ui->nickname);
        ui->nickname->clearFocus();
    }
    ui->nickname->setStyleSheet(PeltoStyle::styleBlock(QStringLiteral("PeltoLineEdit#NickNameEdit")));
    emit signalNickNameChanged();
    // Done again because a receiver of the signal may have changed the nickname.
    updateNickNameLabel();
    // The focus is already gone, so hiding the field does not finish the editing once more.
    ui->nickname->hide();
    ui->nickNameLabel->show();
}

// Handles key releases only and lets other events through to the base class. Escape undoes the
// nickname edit.
bool PeltoEditFriendPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyRelease)
        return PeltoSessionPage::eventFilter(watched, event);
    if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        ui->nickname->clear();
        ui->nickname->textChangedSlot();
        // The old text is back before the focus moves away, because losing the focus can run
        // finishNicknameEdit(), which reports the nickname.
        ui->nickname->setText(savedNickname);
        updateNickNameLabel();
        ui->usericon->setFocus(Qt::OtherFocusReason);
    }
    // Every key release ends here, not just Escape.
    return true;
}

// --- Picture and key request ----------------------------------------------------

void PeltoEditFriendPage::slotBadgeClicked()
{
    if (hasPhoto) {
        // A null image stands for "no picture"; the badge itself changes only at the next
        // updateAvatar().
        emit signalSetIcon(QImage());
        return;
    }
    QFileDialog dialog(this, tr("Select File"), QDir::homePath(), tr("Image Files (*.png *.jpg *.jpeg *.bmp)"));
    dialog.setFilter(dialog.filter() | QDir::CaseSensitive);
    // The style sheet below affects only Qt's own dialog, not a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setStyleSheet(QStringLiteral(
        "QLineEdit{padding: 0px;} QPushButton {  border-style: solid; color: black; border-color: black;"
        " border-width: 1px;} QPushButton[enabled=\"false\"] { color: 0x222222; } "));
    // exec() runs its own event loop, so timers keep firing while the dialog is open. The matching
    // signal follows directly, before any return, so cancelling cannot leave logoff blocked.
    emit signalBlockLogoff();
    const int result = dialog.exec();
    emit signalAllowLogoff();
    const QStringList files = dialog.selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty())
        return;
    takePicture(files.first());
}

// A file that cannot be loaded still sends the signal, with a null image.
void PeltoEditFriendPage::takePicture(const QString &path)
{
    QImage picture;
    QImage loaded;
    if (loaded.load(path)) {
        // Scales until both sides cover 200, then keeps the top left square: 800 by 400 becomes
        // 400 by 200, and its left half is used.
        picture = loaded.scaled(pictureSize, pictureSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                      .copy(0, 0, pictureSize, pictureSize);
    }
    emit signalSetIcon(picture);
}

void PeltoEditFriendPage::sendKeyRequest()
{
    if (!main)
        return;
    // The two updates afterwards read the user again, so a state changed by this call shows at
    // once in the text, the button and the key mark.
    main->sendKeyVerificationStart();
    updateVerificationState();
    updateAvatar();
}
