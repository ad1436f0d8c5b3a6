#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoBlockListPage;

namespace PeltoCore {
class PeltoPrivacyMan;
class PeltoUser;
} // namespace PeltoCore

// The block list page: the account's privacy list in its mode, a block list
// (its users cannot reach the user) or an allow list (only its users can).
// Adding, removing and switching are only asked for by signal; the session
// screen and the main window carry them out and refill the page, which
// changes its mode only then.
// Built from the designer form PeltoBlockListPage in the page's content frame.
//
// GUI thread only.
class PeltoBlockListPage : public PeltoSessionPage
{
    Q_OBJECT
    Q_PROPERTY(QString readableListMode READ readableListMode NOTIFY readableListModeChanged)

public:
    explicit PeltoBlockListPage(QWidget *parent = nullptr);
    ~PeltoBlockListPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoBlockListPage *form() const { return ui; }

    // "Block list" or "Allow list"; empty until a mode is set.
    QString readableListMode() const { return readableMode; }
    bool isAllowMode() const { return allowMode; }

    // Every text, the title and the switch for the mode.
    void setListMode(bool blockList);
    // The list's mode and one row per listed user, in list order.
    void setPrivacyList(PeltoCore::PeltoPrivacyMan *list);
    // Clears the entry.
    void pageLeft() override;

signals:
    void signalBack();
    // An ID to add to the list in its current mode.
    void signalUserToBlock(QString userId);
    void signalStartSwitchBlockAllow();
    void signalDeleteBlockedUser(PeltoCore::PeltoUser *user);
    void readableListModeChanged(QString mode);
    // Declared for the screen's connections; the page emits neither.
    void signalNewBlocklist();
    void signalBlockUserClicked(PeltoCore::PeltoUser *user);

private:
    void submitEntry();

    QString readableMode;
    bool allowMode = false;
    Ui_PeltoBlockListPage *ui;
};
