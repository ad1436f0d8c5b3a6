// Built with account.
#include "session/ScrSession.h"

#include "forms/ui_ScrSession.h"
#include "peltoMain.h"
#include "peltowidgets/MenuConfig.h"

QString ScrSession::fullUserName;

void ScrSession::setOptionsButtonActive(bool)
{
}

void ScrSession::setFriendsButtonActive(bool)
{
}

void ScrSession::activateFriendsButton()
{
}

void ScrSession::setNewMessageButtonActive(bool)
{
}

void ScrSession::setUserName(const QString &)
{
}

void ScrSession::setFontSizeChecked(int)
{
}

void ScrSession::setExpanded(bool, int)
{
}

void ScrSession::buildTextSizeMenu()
{
}

void ScrSession::rememberWidthLimits()
{
}

void ScrSession::setBlockListRowText(const QString &)
{
}

// The fifteen rows in four sections; the last row of a section draws no line.
// The friend finder page's provider rows are the page's to set.
void ScrSession::buildSettingsList()
{
    settingsCaptions = QStringList{tr("GENERAL"),        tr("Account"),
                                   tr("ID connections"), tr("Notifications"),
                                   tr("Secure shredder"), tr("Auto logout"),
                                   tr("CONTACTS"),       tr("Friend finder"),
                                   tr("Block list"),     tr("MESSAGES"),
                                   tr("Default destruction"), tr("Auto unlock messages"),
                                   tr("ABOUT PELTO"),    tr("Privacy & Support"),
                                   tr("Enterprise")};
    ui->lvConfig->clear();
    for (int row = 0; row < settingsCaptions.size(); ++row) {
        const bool header = row == 0 || row == 6 || row == 9 || row == 12;
        const bool lastOfSection = row == 5 || row == 8 || row == 11 || row == 14;
        auto *item = new MenuConfig(settingsCaptions.at(row), !lastOfSection);
        item->kind = header ? 0 : 1;
        item->setHighlighted(false);
        switch (row) {
        case 2: connectionsRow = item; break;
        case 4: shredderRow = item; break;
        case 7: finderRow = item; break;
        case 8: blockListRow = item; break;
        case 13: supportRow = item; break;
        case 14: enterpriseRow = item; break;
        default: break;
        }
        ui->lvConfig->addItem(item);
    }
    const unsigned flags = main->featureFlags;
    finderRow->setHidden((flags & 0xffu) == 0);
    connectionsRow->setHidden(!(flags & 0x100u));
    shredderRow->setHidden(!(flags & 0x200u));
}

void ScrSession::setupRailButtons()
{
}
