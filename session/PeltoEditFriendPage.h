#pragma once

#include "session/PeltoSessionPage.h"

#include <QImage>
#include <QString>

class PeltoPageHost;
class Ui_PeltoEditFriendPage;

namespace PeltoCore {
class PeltoUser;
}

// The edit-friend page: one user's round picture or initials badge with the
// favourite and key marks, the nickname edited in place, the ID, the five
// actions (conversation, key, delete, block, favourite) and the key
// verification section. The page only shows and asks: every change leaves as
// a signal for the session screen, which applies it and refreshes the page.
// Built from the designer form PeltoEditFriendPage in the page's content frame.
//
// GUI thread only.
class PeltoEditFriendPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoEditFriendPage(QWidget *parent = nullptr);
    ~PeltoEditFriendPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoEditFriendPage *form() const { return ui; }

    void setMain(PeltoPageHost *host) { main = host; }
    // Key verification for every edit-friend page: the key button opens the
    // verification section; disabled, the key button is gone.
    void enableKeyVerification();
    void disableKeyVerification();
    static bool keyVerificationEnabled;

    // Shows the user: idText is the ID as shown, displayName the nickname or
    // that ID; allowListMode is true while the privacy list is an allow list.
    void setUser(PeltoCore::PeltoUser *user, const QString &idText, const QString &displayName,
                 bool allowListMode);
    PeltoCore::PeltoUser *shownUser() const { return user; }
    // The name the page shows for the user (nickname or ID).
    QString shownDisplayName() const { return shownName; }
    QString nicknameText() const;
    QString keyText() const;
    // Shows the picture and the verification state again.
    void refreshUserState();
    // Takes the picture file as the user's new picture: scaled to fill
    // 200 x 200 and cut there; a file that is no picture gives a null image.
    void takePicture(const QString &path);

signals:
    void signalBack();
    void signalBlockUser();
    void signalStarUser();
    void signalTrashUser(const QString &user);
    void signalConvoStart();
    void signalNickNameChanged();
    void signalImportVerificationKey();
    // A null image removes the picture.
    void signalSetIcon(const QImage &image);
    void signalBlockLogoff();
    void signalAllowLogoff();

public slots:
    void slotValidateUser();
    void slotBadgeClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString idWithoutSuffix() const;
    QString badgeName() const;
    void updateNickNameLabel();
    void updateVerificationState();
    void updateAvatar();
    void showBlockState(bool allowListMode);
    void showStarState();
    void setSecuritySectionVisible(bool visible);
    void startNicknameEdit();
    void finishNicknameEdit();
    void sendKeyRequest();

    Ui_PeltoEditFriendPage *ui;
    PeltoPageHost *main = nullptr;
    QString shownName;
    PeltoCore::PeltoUser *user = nullptr;
    QString savedNickname;
    bool hasPhoto = false;
    // One's own account: every action stays off.
    bool ownAccount = false;
};
