// Built with account.
#include "session/ScrSession.h"

#include "forms/ui_ScrSession.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/MenuConfig.h"
#include "peltowidgets/RailButton.h"
#include "session/PeltoFriendFinderPage.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

QString ScrSession::fullUserName;

namespace {

// Rows of the settings list, by position.
enum SettingsRow {
    // The order is shared with the captions in buildSettingsList and the case numbers in
    // onConfigClicked; the three must change together.
    GeneralHeader = 0,
    AccountRow,
    ConnectionsRow,
    NotificationsRow,
    ShredderRow,
    AutoLogoutRow,
    ContactsHeader,
    FinderRow,
    BlockListRow,
    MessagesHeader,
    DestructionRow,
    AutoUnlockRow,
    AboutHeader,
    SupportRow,
    EnterpriseRow,
    SettingsRowCount
};

bool isHeaderRow(int row)
{
    return row == GeneralHeader || row == ContactsHeader || row == MessagesHeader || row == AboutHeader;
}

// The last row of each section draws no line below it.
bool endsSection(int row)
{
    return row == AutoLogoutRow || row == BlockListRow || row == AutoUnlockRow || row == EnterpriseRow;
}

// A plug-in's pictures replace the built-in ones when all three exist.
void setRailPixmaps(RailButton *button, const QString &name)
{
    static const char *const states[] = {"_default", "_selected", "_hover"};
    QString prefix = QStringLiteral(":/plugin/");
    for (const char *state : states) {
        // One missing picture sends the whole button back to the built-in set, so plug-in and
        // built-in pictures are not mixed on one button.
        if (!QFile::exists(prefix + name + QLatin1String(state) + QStringLiteral(".png"))) {
            prefix = QStringLiteral(":/hidpi/");
            break;
        }
    }
    // The names carry no extension here; Qt tries the suffixes of the formats it supports until it
    // finds a file.
    button->setPixmaps(QPixmap(prefix + name + QLatin1String(states[0])),
                       QPixmap(prefix + name + QLatin1String(states[1])),
                       QPixmap(prefix + name + QLatin1String(states[2])));
}

QString pluginOrBuiltIn(const QString &file)
{
    const QString plugin = QStringLiteral(":/plugin/") + file;
    return QFile::exists(plugin) ? plugin : QStringLiteral(":/hidpi/") + file;
}

} // namespace

// The fifteen rows in four sections; the last row of a section draws no line.
void ScrSession::buildSettingsList()
{
    settingsCaptions.clear();
    settingsCaptions << tr("GENERAL") << tr("Account") << tr("ID connections") << tr("Notifications")
                     << tr("Secure shredder") << tr("Auto logout") << tr("CONTACTS") << tr("Friend finder")
                     << tr("Block list") << tr("MESSAGES") << tr("Default destruction")
                     << tr("Auto unlock messages") << tr("ABOUT PELTO") << tr("Privacy & Support")
                     << tr("Enterprise");
    // clear() deletes the old items, so the row pointers kept by the screen are stale until the
    // loop sets them again.
    ui->lvConfig->clear();
    for (int row = 0; row < settingsCaptions.size(); ++row) {
        auto *item = new MenuConfig(settingsCaptions.at(row), !endsSection(row));
        // startSettingsRowCycle accepts only kind 1, so a click on a header with its 0 ends there.
        item->kind = isHeaderRow(row) ? 0 : 1;
        item->setHighlighted(false);
        switch (row) {
        case FinderRow: finderRow = item; break;
        case ConnectionsRow: connectionsRow = item; break;
        case EnterpriseRow: enterpriseRow = item; break;
        case ShredderRow: shredderRow = item; break;
        case SupportRow: supportRow = item; break;
        case BlockListRow: blockListRow = item; break;
        default: break;
        }
        ui->lvConfig->addItem(item);
    }
    // This must follow the loop, as hideRowsByFeatures uses the row pointers without a null check.
    hideRowsByFeatures(main->featureFlags());
}

void ScrSession::hideRowsByFeatures(unsigned flags)
{
    // The finder needs any of the low eight bits, the other two rows one bit each. Flags of 0x101
    // show the finder and the ID connections and hide the shredder, while 0x200 shows only the
    // shredder of the three. Hiding a row does not move the ones below it, so the positions used
    // elsewhere stay right.
    finderRow->setHidden((flags & 0xffu) == 0);
    connectionsRow->setHidden(!(flags & 0x100u));
    shredderRow->setHidden(!(flags & 0x200u));
    ui->finderPage->showRowsFor(int(flags));
}

void ScrSession::setBlockListRowText(const QString &text)
{
    // With no row to change the text is dropped; it is not kept for a list built later.
    if (!blockListRow)
        return;
    blockListRow->setData(Qt::DisplayRole, text);
    blockListRow->cachedWidth = 0;
    ui->lvConfig->viewport()->update();
}

void ScrSession::setupRailButtons()
{
    setRailPixmaps(ui->userButton, QStringLiteral("friends"));
    ui->userButton->setText(tr("Friends"));
    setRailPixmaps(ui->addUser, QStringLiteral("new_message"));
    ui->addUser->setText(tr("New message"));
    setRailPixmaps(ui->whoicon, QStringLiteral("logout"));
    ui->whoicon->setText(tr("Log out"));
    setRailPixmaps(ui->optionButton, QStringLiteral("settings"));
    ui->optionButton->boldCaption = true;
}

void ScrSession::setOptionsButtonActive(bool active)
{
    ui->optionButton->setIcon(QIcon(pluginOrBuiltIn(active ? QStringLiteral("desktop_controls_settings_on.png")
                                                           : QStringLiteral("desktop_controls_settings_off.png"))));
    ui->optionButton->setActive(active);
    // Lighting a rail button hides the selection in the conversation list. Switching the button
    // off does not bring it back; onPageChanged does that when the messages page is shown. The
    // delegate may be missing here, hence the test.
    if (active && convoListDelegate)
        convoListDelegate->setSelectionVisible(false);
}

void ScrSession::setFriendsButtonActive(bool active)
{
    if (active) {
        activateFriendsButton();
        return;
    }
    ui->userButton->setActive(false);
}

void ScrSession::activateFriendsButton()
{
    ui->userButton->setActive(true);
    if (convoListDelegate)
        convoListDelegate->setSelectionVisible(false);
}

void ScrSession::setNewMessageButtonActive(bool active)
{
    ui->addUser->setActive(active);
    if (active && convoListDelegate)
        convoListDelegate->setSelectionVisible(false);
}

void ScrSession::setUserName(const QString &name)
{
    // The icon and a fixed 110 pixels come off the width: a button 300 wide with a 40 pixel icon
    // leaves 150 for the name, and a longer name ends in an ellipsis.
    const int room = ui->optionButton->width() - ui->optionButton->iconSize().width() - 110;
    ui->optionButton->setText(QFontMetrics(QApplication::font()).elidedText(name, Qt::ElideRight, room));
    // The whole name is kept apart because the button text may be shortened. The member is static,
    // so it is shared by all instances.
    fullUserName = name;
}

// The menu keeps the application's style: the platform style the menu was
// drawn in elsewhere does not exist here.
void ScrSession::buildTextSizeMenu()
{
    const QList<QAction *> sizes{textSmall, textMedium, textLarge};
    for (int size = 0; size < sizes.size(); ++size) {
        textSizeGroup->addAction(sizes.at(size));
        sizes.at(size)->setCheckable(true);
        // The data is the position in the list, from 0 for small to 2 for large, the same index
        // that setFontSizeChecked takes.
        sizes.at(size)->setData(size);
    }
    textSizeGroup->setExclusive(true);
    if (!textSizeMenu)
        textSizeMenu = new QMenu(this);
    textSizeWidgetAction->setDefaultWidget(new QLabel(tr("Message text size")));
    textSizeMenu->addAction(textSizeWidgetAction);
    textSizeMenu->addSeparator();
    textSizeMenu->addActions(sizes);
    ui->btnTextSize->setMenu(textSizeMenu);
    connect(textSizeGroup, &QActionGroup::triggered, main, &SessionScreenHost::setFontSize);
}

void ScrSession::setFontSizeChecked(int size)
{
    const QList<QAction *> sizes{textSmall, textMedium, textLarge};
    // setChecked does not emit triggered, so marking a size here does not send it to the host
    // again. A size outside 0 to 2 is ignored and leaves the present mark.
    if (size >= 0 && size < sizes.size())
        sizes.at(size)->setChecked(true);
}

void ScrSession::rememberWidthLimits()
{
    // A minimum width of zero means that none was set, and 800 is taken in its place.
    minimumWidthLimit = minimumWidth() ? minimumWidth() : 800;
    maximumWidthLimit = maximumWidth();
}

void ScrSession::setExpanded(bool isExpanded, int width)
{
    expanded = isExpanded;
    expandedWidth = width;
    if (expanded)
        return;
    ui->collapseButton->setIcon(QIcon(QStringLiteral(":/hidpi/expand_arrow.png")));
    // Equal minimum and maximum widths fix the window's width, so it cannot be dragged wider while
    // collapsed.
    setMinimumWidth(width);
    setMaximumWidth(width);
    ui->contentStack->hide();
    // With the customize hint the title bar has just the listed buttons, and maximizing is not
    // among them, in keeping with the fixed width.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
}
