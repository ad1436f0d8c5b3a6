#pragma once

#include "session/PeltoSessionPage.h"

#include <QList>
#include <QModelIndex>

class PeltoConvoGroupMgr;
class PeltoConvofindService;
class PeltoPageHost;
class Ui_PeltoNewConvoPage;

namespace PeltoCore {
class PeltoConvo;
class PeltoUser;
} // namespace PeltoCore

// The new-conversation page: the recipients as chips (at most ten) whose entry
// line searches the friends list as one types, the friends that match, a bar
// that offers an unknown well-formed ID as a new friend, and the name of a
// conversation of more than one recipient. Either composes a new message or
// adds friends to an existing conversation.
// Built from the designer form PeltoNewConvoPage in the page's content frame.
//
// GUI thread only.
class PeltoNewConvoPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    static constexpr int maximumRecipients = 10;

    explicit PeltoNewConvoPage(QWidget *parent = nullptr);
    ~PeltoNewConvoPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoNewConvoPage *form() const { return ui; }
    PeltoConvoGroupMgr *recipients() const { return groupMgr; }

    void setMain(PeltoPageHost *host) { main = host; }
    // Adds a controls widget to newConvoControls and shows title in the
    // page header; makes the widget current when asked. Returns its index.
    int addControls(const QString &title, QWidget *controls, bool makeCurrent);
    void setCurrentControls(int index);
    // Starts adding friends to the conversation.
    void editConvo(PeltoCore::PeltoConvo *convo);
    // The conversation friends are being added to; null for a new message.
    PeltoCore::PeltoConvo *editedConvo() const { return convo; }
    // Puts the chips' IDs, in order, and the name of a group into the request;
    // returns the number of recipients.
    int fillConvofind(PeltoConvofindService *request);
    // The conversation was made: it takes the typed name and the page is done.
    void applyTag(PeltoCore::PeltoConvo *created);

signals:
    void signalCompleted();
    void signalAddUserCompleted();

public slots:
    void slotToGrpMgrOnTextChanged(const QString &changed);
    void slotToGrpMgrOnReturn();
    void slotOnConvoStart();
    void slotToGrpMgrOnEscape();
    void slotToGrpMgrOnMemberRemoved();
    void slotToUserList(const QModelIndex &index);
    void slotToUser(PeltoCore::PeltoUser *user);
    void slotOnConvoAdd();
    void slotTagChanged();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void addRecipient(const QString &id, const QString &name);
    void setTagVisible(bool visible);
    void resetRecipients();
    void fillMemberList(const QList<PeltoCore::PeltoUser *> &users);
    QList<PeltoCore::PeltoUser *> searchableFriends() const;
    QList<PeltoCore::PeltoUser *> matchingFriends(const QString &key) const;
    QString displayNameOf(PeltoCore::PeltoUser *user) const;
    // The entry line emptied, and focused while the page shows.
    void refuseFull();
    void relayout();
    void focusEntry();
    void onAddFriendClicked();
    void onAddUserCompleted();

    Ui_PeltoNewConvoPage *ui;
    PeltoPageHost *main = nullptr;
    PeltoCore::PeltoConvo *convo = nullptr;
    PeltoCore::PeltoUser *singleMatch = nullptr;
    PeltoConvoGroupMgr *groupMgr;
};
