// The fifteen page forms: each builds its tree into the page's content frame
// (or any widget), with the classes, places, sizes and texts that the pages
// and the style sheet rely on.

#include "forms/ui_PeltoAccountPage.h"
#include "forms/ui_PeltoAutoLogoutPage.h"
#include "forms/ui_PeltoAutoUnlockPage.h"
#include "forms/ui_PeltoBlockListPage.h"
#include "forms/ui_PeltoDefaultDestructionPage.h"
#include "forms/ui_PeltoEditFriendPage.h"
#include "forms/ui_PeltoFriendFinderPage.h"
#include "forms/ui_PeltoFriendsPage.h"
#include "forms/ui_PeltoIDConnectionsPage.h"
#include "forms/ui_PeltoNewConvoPage.h"
#include "forms/ui_PeltoNotificationsPage.h"
#include "forms/ui_PeltoPrivacySupportPage.h"
#include "forms/ui_PeltoShredderPage.h"
#include "forms/ui_PeltoUpdatePasswordPage.h"
#include "forms/ui_peltoChangePasswordPage.h"

#include "FormCheck.h"
#include "testlib/ScreenTestSupport.h"

#include <QFrame>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// A form built on a widget, kept alive with the means to translate it again.
struct BuiltForm {
    // Holds the form object with its type erased, so one struct serves all the form classes. The
    // shared pointer still remembers how to destroy the real type.
    std::shared_ptr<void> ui;
    // Calls retranslateUi on the widget the form was built on. It keeps a plain pointer to that
    // widget, so the widget must still exist when this is called; the tests declare the widget
    // before the BuiltForm for that reason too.
    std::function<void()> retranslate;
};
using Builder = BuiltForm (*)(QWidget *);

// Gives every form class the same signature, which lets builders() store them as plain function
// pointers although the classes share no base here. The lambda holds its own reference to the form
// object, so retranslate stays usable even if the ui member is reset.
template <class Ui>
BuiltForm build(QWidget *top)
{
    auto ui = std::make_shared<Ui>();
    ui->setupUi(top);
    return {ui, [ui, top] { ui->retranslateUi(top); }};
}

// Maps a form's name to the function that builds it. The key has to equal both the object name
// that setupUi gives an unnamed widget and the translation context, since topObject() and
// translation() compare against it. Form names in the data tables must be keys here: value()
// returns a null pointer for an unknown name, and the tests call the result at once. The map is
// filled on the first call and then shared.
const QMap<QString, Builder> &builders()
{
    static const QMap<QString, Builder> all = {
        {"PeltoAccountPage", &build<Ui_PeltoAccountPage>},
        {"PeltoFriendsPage", &build<Ui_PeltoFriendsPage>},
        {"PeltoNewConvoPage", &build<Ui_PeltoNewConvoPage>},
        {"PeltoShredderPage", &build<Ui_PeltoShredderPage>},
        {"PeltoBlockListPage", &build<Ui_PeltoBlockListPage>},
        {"PeltoEditFriendPage", &build<Ui_PeltoEditFriendPage>},
        {"PeltoIDConnectionsPage", &build<Ui_PeltoIDConnectionsPage>},
        {"PeltoNotificationsPage", &build<Ui_PeltoNotificationsPage>},
        {"PeltoPrivacySupportPage", &build<Ui_PeltoPrivacySupportPage>},
        {"peltoChangePasswordPage", &build<Ui_peltoChangePasswordPage>},
        {"PeltoUpdatePasswordPage", &build<Ui_PeltoUpdatePasswordPage>},
        {"PeltoAutoLogoutPage", &build<Ui_PeltoAutoLogoutPage>},
        {"PeltoAutoUnlockPage", &build<Ui_PeltoAutoUnlockPage>},
        {"PeltoDefaultDestructionPage", &build<Ui_PeltoDefaultDestructionPage>},
        {"PeltoFriendFinderPage", &build<Ui_PeltoFriendFinderPage>},
    };
    return all;
}

// Qt's limit for a widget's width or height, so in a maximumSize row it means that direction is
// unbounded: sz(BIG, 50) caps the height alone.
const int BIG = 16777215;
// Keeps the long tables below readable.
QSize sz(int w, int h) { return QSize(w, h); }

} // namespace

// Covers the page forms in two ways. The first three tests are driven by tables and reach a form
// by name through builders(), so they treat all forms alike: top widget, translation, single
// widgets. The remaining ones check behaviour that belongs to one or two pages, such as button
// groups, Tab order, mnemonics and empty containers, and most of these use the form class directly
// to get at its members. No built form is shared; what the tests have in common is the read-only
// map and the setup in initTestCase().
class TestFormPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void topObject_data();
    void topObject();
    void translation_data();
    void translation();
    void widgets_data();
    void widgets();
    void logoutGroupNumbersItsChoices();
    void shredderSpeedsExcludeEachOther();
    void passwordFieldsMaskAndTabFieldToField_data();
    void passwordFieldsMaskAndTabFieldToField();
    void friendFinderMnemonicFocusesItsSwitch();
    void newConvoControlsStartWithoutPages();
};

// Has to succeed before any test runs, because Qt Test skips the test functions when initTestCase
// fails.
void TestFormPages::initTestCase()
{
    QVERIFY(ScreenTest::installProgramLook());
}

// Lists the size and window title expected right after setupUi, before any layout or show could
// change them. The list is written by hand, so a form added to builders() gets a translation row
// by itself but needs a row of its own here. PeltoFriendsPage and PeltoNewConvoPage are the two
// with an empty title.
void TestFormPages::topObject_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");
    const QList<std::tuple<const char *, QSize, const char *>> rows = {
        {"PeltoAccountPage", sz(652, 879), "Form"}, {"PeltoFriendsPage", sz(649, 808), ""},
        {"PeltoNewConvoPage", sz(649, 808), ""}, {"PeltoShredderPage", sz(579, 800), "Form"},
        {"PeltoBlockListPage", sz(579, 800), "Form"}, {"PeltoEditFriendPage", sz(652, 879), "Form"},
        {"PeltoIDConnectionsPage", sz(649, 808), "Form"}, {"PeltoNotificationsPage", sz(649, 808), "Form"},
        {"PeltoPrivacySupportPage", sz(579, 800), "Form"}, {"peltoChangePasswordPage", sz(652, 879), "Form"},
        {"PeltoUpdatePasswordPage", sz(652, 879), "Form"}, {"PeltoAutoLogoutPage", sz(652, 879), "Form"},
        {"PeltoAutoUnlockPage", sz(579, 800), "Form"}, {"PeltoDefaultDestructionPage", sz(652, 879), "Form"},
        {"PeltoFriendFinderPage", sz(596, 879), "Form"}};
    for (const auto &row : rows)
        QTest::newRow(std::get<0>(row)) << QString(std::get<0>(row)) << std::get<1>(row) << QString(std::get<2>(row));
}

// Built into a named content frame the form keeps that name; an unnamed
// widget takes the form's name.
void TestFormPages::topObject()
{
    QFETCH(QString, form);
    QFETCH(QSize, size);
    QFETCH(QString, title);

    // Stands in for the frame that a page hands to its form. The name must be set before building,
    // because the test is about setupUi finding a name already there.
    QFrame contentFrame;
    contentFrame.setObjectName(QStringLiteral("contentFrame"));
    BuiltForm named = builders().value(form)(&contentFrame);
    QCOMPARE(contentFrame.objectName(), QStringLiteral("contentFrame"));
    QCOMPARE(contentFrame.size(), size);
    QCOMPARE(contentFrame.windowTitle(), title);

    // A second widget is needed because the first one already has a name and a layout from the
    // build above.
    QWidget unnamed;
    BuiltForm fresh = builders().value(form)(&unnamed);
    QCOMPARE(unnamed.objectName(), form);
}

// Takes its rows from the map, so a new entry in builders() is tested without a change here. QMap
// returns its keys sorted, with capitals before small letters, which puts peltoChangePasswordPage
// last.
void TestFormPages::translation_data()
{
    QTest::addColumn<QString>("form");
    for (const QString &form : builders().keys())
        QTest::newRow(qPrintable(form)) << form;
}

// Every text is looked up in the form's own context; translating again
// changes nothing.
void TestFormPages::translation()
{
    QFETCH(QString, form);
    QFrame contentFrame;
    contentFrame.setObjectName(QStringLiteral("contentFrame"));
    BuiltForm built = builders().value(form)(&contentFrame);
    // Taken before any translator is installed, so it holds the texts as setupUi left them.
    const QStringList before = ScreenTest::textSnapshot(&contentFrame);

    ScreenTest::RecordingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    translator.forget(); // the application asks for its own texts on install
    built.retranslate();
    // Removed before the second retranslate so that the form falls back to its source texts. With
    // the translator still installed, the final comparison would measure the translator's answers
    // instead.
    QCoreApplication::removeTranslator(&translator);
    // Exactly one context may have been used, and it must be the form's name. A text looked up
    // under another class would add a second entry and fail here.
    QCOMPARE(translator.contexts.values(), QList<QString>{form});
    QVERIFY(!translator.sources.isEmpty());
    QVERIFY(!translator.disambiguated);

    built.retranslate();
    QCOMPARE(ScreenTest::textSnapshot(&contentFrame), before);
}

// One row describes one widget of one form and lists just the properties worth holding on to; what
// a row leaves out is not checked by it. Some keys name Qt properties, such as text or
// minimumSize, while others, such as class, parent, cell and policy, are answered by FormCheck.
// Texts are given in full, markup and line breaks included.
void TestFormPages::widgets_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QVariantMap>("expected");
    auto row = [](const char *form, const char *object, const QVariantMap &expected) {
        // The row name joins form and object, for example "PeltoShredderPage SS_rbSlow". That
        // keeps names such as label_8 or widget_4 tied to their form in the output and lets a
        // single row be run from the command line.
        QTest::addRow("%s %s", form, object) << QString(form) << QString(object) << expected;
    };
    // Plain int copies of the enum values, so they go into the variant maps as int like the other
    // enums, which are cast in place.
    const int NoFocus = Qt::NoFocus, StrongFocus = Qt::StrongFocus, TabFocus = Qt::TabFocus;

    row("PeltoAccountPage", "accountChgPwdHdrLabel", {{"class", "QLabel"}, {"text", "PASSWORD"}});
    row("PeltoAccountPage", "accountChgPasswordFrame", {{"parent", "contentFrame"}, {"minimumSize", sz(0, 40)}});
    row("PeltoAccountPage", "accountChgPwdLabel", {{"class", "PeltoLabel"}, {"parent", "accountChgPasswordFrame"},
                                                   {"text", "Change password"}});
    row("PeltoAccountPage", "accountChgPwdPen", {{"focusPolicy", NoFocus}, {"text", "..."}});
    row("PeltoAccountPage", "accountChgPwdButton", {{"iconSize", sz(12, 12)}, {"text", "..."}});
    row("PeltoAccountPage", "lvDevices", {{"class", "QListWidget"}, {"policy", "Expanding/Expanding"}, {"minimumSize", sz(0, 300)}});
    row("PeltoAccountPage", "activeDevicesLabel", {{"text", "ACTIVE DEVICES"}});
    row("PeltoAccountPage", "terminateApp", {{"parent", "accountTermAppFrame"}, {"text", "TERMINATE ACCOUNT"}});

    row("PeltoFriendsPage", "addFriend", {{"parent", "addFriendFrame"}, {"policy", "Minimum/Minimum"},
                                          {"toolButtonStyle", int(Qt::ToolButtonTextOnly)}, {"text", "+ Add friend"}});
    // The parent here is friendFrame, while addFriend above sits in addFriendFrame, so the button
    // and the edit field can be shown or hidden separately.
    row("PeltoFriendsPage", "newFriend", {{"parent", "friendFrame"}, {"frame", false},
                                          {"placeholderText", "Existing Pelto user, mobile number, or email address"}});
    row("PeltoFriendsPage", "cancelFriend", {{"maximumSize", sz(13, 14)}, {"iconSize", sz(13, 14)}});
    row("PeltoFriendsPage", "friendlessFrame", {{"parent", "contentFrame"}, {"minimumSize", sz(0, 12)}});
    row("PeltoFriendsPage", "lvUsers", {{"frameShape", int(QFrame::NoFrame)}, {"verticalScrollBarPolicy", int(Qt::ScrollBarAsNeeded)}});
    row("PeltoFriendsPage", "actShowFriend", {{"text", "Go to profile"}, {"toolTip", "Show and modify friend"}, {"parent", "contentFrame"}});

    row("PeltoNewConvoPage", "newConvoControls", {{"class", "QStackedWidget"}, {"cell", "0,1,1,1"}});
    // Equal minimum and maximum widths pin the field at 380, while BIG leaves its height to the
    // fixed vertical policy.
    row("PeltoNewConvoPage", "convoTag", {{"minimumSize", sz(380, 39)}, {"maximumSize", sz(380, BIG)}, {"policy", "Minimum/Fixed"},
                                          {"placeholderText", "Name this conversation"}});
    row("PeltoNewConvoPage", "toConvoGroupFrame", {{"minimumSize", sz(380, 30)}, {"maximumSize", sz(380, BIG)}, {"policy", "Expanding/Fixed"}});
    row("PeltoNewConvoPage", "toFrame", {{"minimumSize", sz(0, 16)}, {"maximumSize", sz(BIG, 54)}});
    row("PeltoNewConvoPage", "toAdd", {{"parent", "toHeader"}, {"text", "..."}, {"iconSize", sz(24, 24)}});
    row("PeltoNewConvoPage", "toFriend", {{"parent", "toHeader"}, {"text", "Pelto Friends"}});
    row("PeltoNewConvoPage", "toMembers", {{"minimumSize", sz(500, 0)}, {"maximumSize", sz(5000, BIG)}, {"policy", "Expanding/Expanding"}});

    row("PeltoShredderPage", "labelShred1", {{"cell", "1,2,1,1"}, {"text", "Make deleted items unrecoverable."}});
    // The four speeds differ in the first number of their cell, 0 to 3, and none may start
    // checked; shredderSpeedsExcludeEachOther() tests the latter for all four.
    row("PeltoShredderPage", "SS_rbNever", {{"cell", "0,1,1,1"}, {"checked", false}, {"text", "Never"}});
    row("PeltoShredderPage", "SS_rbSlow", {{"cell", "1,1,1,1"}, {"text", "Slow"}});
    row("PeltoShredderPage", "SS_rbMedium", {{"cell", "2,1,1,1"}, {"text", "Medium"}});
    row("PeltoShredderPage", "SS_rbFast", {{"cell", "3,1,1,1"}, {"text", "Fast"}});
    row("PeltoShredderPage", "startSuper", {{"policy", "Preferred/Fixed"}, {"text", "SHRED NOW"}});
    row("PeltoShredderPage", "cancelSuper", {{"text", "Cancel"}});
    // Starts at 0 without a percentage text, since a bar at most 6 pixels high has no room for
    // one.
    row("PeltoShredderPage", "progressSuper", {{"value", 0}, {"textVisible", false}, {"maximumSize", sz(BIG, 6)}});

    row("PeltoBlockListPage", "blockLabel", {{"parent", "blockFrame"}, {"cell", "1,0,1,1"}, {"textFormat", int(Qt::RichText)},
                                             {"wordWrap", true}, {"maximumSize", sz(BIG, 50)}});
    row("PeltoBlockListPage", "label_OnlyAllowedContacts", {{"minimumSize", sz(0, 50)}, {"maximumSize", sz(BIG, 80)}, {"indent", 0},
                                                            {"text", "Only allow approved contacts"}});
    row("PeltoBlockListPage", "switchList", {{"class", "PeltoToggleButton"}, {"parent", "contentFrame"}, {"minimumSize", sz(0, 40)}});
    row("PeltoBlockListPage", "label_BlockedAllowed", {{"text", "BLOCKED"}});
    row("PeltoBlockListPage", "blockEdit", {{"placeholderText", "Type a PElto ID to block"}});
    // The button starts disabled in the form itself, so the page has to enable it before anything
    // can be blocked with it.
    row("PeltoBlockListPage", "addBlocklist", {{"enabled", false}, {"policy", "Minimum/Fixed"}, {"text", "BLOCK"}});
    row("PeltoBlockListPage", "lvBlocklist", {{"class", "QListWidget"}, {"modelColumn", 0}});

    row("PeltoEditFriendPage", "bodyUserinfo", {{"parent", "widget"}, {"maximumSize", sz(BIG, 1677215)}});
    row("PeltoEditFriendPage", "usericon", {{"parent", "bodyUserinfo"}, {"minimumSize", sz(178, 178)}, {"maximumSize", sz(178, 178)}, {"text", ""}});
    row("PeltoEditFriendPage", "editIconLabel", {{"class", "PeltoLabel"}, {"text", "TextLabel"}});
    row("PeltoEditFriendPage", "nickname", {{"class", "PeltoLineEdit"}, {"acceptDrops", false}, {"text", "enter a name for this user"},
                                            {"placeholderText", "enter a name"}});
    row("PeltoEditFriendPage", "widget_8", {{"cell", "0,1,1,1"}, {"maximumSize", sz(400, BIG)}});
    row("PeltoEditFriendPage", "starUser", {{"class", "PeltoToolButton"}, {"parent", "widget_8"}, {"cell", "0,0,1,1"},
                                            {"toolButtonStyle", int(Qt::ToolButtonTextBesideIcon)}, {"toolTip", "Add Favorite"}, {"text", ""}});
    // TabFocus lets the keyboard reach the button, but a click does not move the focus to it.
    row("PeltoEditFriendPage", "validateUserButton", {{"cell", "0,1,1,1"}, {"focusPolicy", TabFocus}, {"toolTip", "Validate User"}});
    row("PeltoEditFriendPage", "addConvo", {{"cell", "0,2,1,1"}, {"toolButtonStyle", int(Qt::ToolButtonTextUnderIcon)}, {"toolTip", "Start Conversation"}});
    row("PeltoEditFriendPage", "blockUser", {{"cell", "0,3,1,1"}, {"toolTip", "Block"}, {"iconSize", sz(28, 28)}});
    row("PeltoEditFriendPage", "trashUser", {{"cell", "0,4,1,1"}, {"toolTip", "Delete User"}});
    row("PeltoEditFriendPage", "labelBlock", {{"parent", "widget_8"}, {"cell", "1,3,1,1"}, {"minimumSize", sz(59, 23)}, {"text", "unblock"}});
    row("PeltoEditFriendPage", "securitySettingsHeader", {{"text", "Advanced Security Settings"}});
    row("PeltoEditFriendPage", "kvStatusText", {{"text", ""}});
    row("PeltoEditFriendPage", "kvSendRequestButton", {{"text", "Send Request"}, {"policy", "Preferred/Fixed"}});
    row("PeltoEditFriendPage", "kvEnterKeyText", {{"text", ""}, {"placeholderText", "Enter Security Key"}});
    row("PeltoEditFriendPage", "kvEnterKeyButton", {{"text", "Verify Key"}});

    row("PeltoIDConnectionsPage", "mobileConnectionsLabel", {{"cell", "0,0,1,1"}, {"text", "MOBILE CONNECTIONS"}});
    row("PeltoIDConnectionsPage", "widget_4", {{"cell", "1,0,1,1"}});
    row("PeltoIDConnectionsPage", "line_2", {{"cell", "4,0,1,1"}});
    row("PeltoIDConnectionsPage", "emailConnectionsLabel", {{"cell", "6,0,1,1"}, {"text", "EMAIL CONNECTIONS"}});
    row("PeltoIDConnectionsPage", "widget_3", {{"cell", "7,0,1,1"}});
    // Both ADD buttons start disabled, like the one on the block list, and stay so until code
    // outside the form enables them.
    row("PeltoIDConnectionsPage", "addPhoneButton", {{"enabled", false}, {"text", "ADD"}, {"parent", "addPhoneConnectionsWidget"}});
    row("PeltoIDConnectionsPage", "addEmailButton", {{"enabled", false}, {"text", "ADD"}, {"parent", "addEmailConnectionsWidget"}});
    row("PeltoIDConnectionsPage", "addPhoneEdit", {{"placeholderText", "Add phone"}});
    row("PeltoIDConnectionsPage", "addEmailEdit", {{"placeholderText", "Add email"}});
    // With both scroll bars off and the height capped at 40, the list can't show more rows by
    // itself; whoever fills it has to raise the limit to make them visible.
    row("PeltoIDConnectionsPage", "lvPhoneList", {{"class", "MenuListWidget"}, {"maximumSize", sz(BIG, 40)},
                                                  {"verticalScrollBarPolicy", int(Qt::ScrollBarAlwaysOff)},
                                                  {"horizontalScrollBarPolicy", int(Qt::ScrollBarAlwaysOff)}, {"autoScroll", false}});
    row("PeltoIDConnectionsPage", "lvEmailList", {{"class", "MenuListWidget"}, {"maximumSize", sz(BIG, 40)}, {"batchSize", 100},
                                                  {"verticalScrollBarPolicy", int(Qt::ScrollBarAlwaysOff)}});
    // The text contains a typographic apostrophe, written as an escape and decoded from UTF-8. A
    // plain ' in its place would not match.
    row("PeltoIDConnectionsPage", "idconnectionsDisclaimerLabel",
        {{"textFormat", int(Qt::RichText)}, {"wordWrap", true},
         {"text", QString::fromUtf8("<div style=\"line-height:14px;\">Your details will be encrypted in our directory so we can\u2019t "
                                    "see your information, but people can still search for you.</div>")}});

    row("PeltoNotificationsPage", "notificationsLabel_2", {{"cell", "1,1,1,3"}, {"text", "Enable desktop notifications and sounds."}});
    row("PeltoNotificationsPage", "notificationsOptionsLabel", {{"cell", "3,1,1,3"}, {"indent", 12}, {"text", "OPTIONS"}});
    row("PeltoNotificationsPage", "label_17", {{"cell", "3,5,1,1"}, {"text", ""}, {"minimumSize", sz(50, 24)}});
    row("PeltoNotificationsPage", "label_18", {{"cell", "3,7,1,1"}, {"text", ""}});
    row("PeltoNotificationsPage", "incomingLabel", {{"cell", "5,2,1,2"}, {"text", "Incoming messages"}});
    row("PeltoNotificationsPage", "trayConvoLayout", {{"cell", "5,5,1,1"}});
    row("PeltoNotificationsPage", "audioInLayout", {{"cell", "5,7,1,1"}});
    row("PeltoNotificationsPage", "line_5", {{"cell", "7,2,1,6"}});
    row("PeltoNotificationsPage", "newContactLabel", {{"cell", "8,2,1,2"}, {"text", "New contact joins Pelto"}});
    row("PeltoNotificationsPage", "trayContactLayout", {{"cell", "8,5,1,1"}});
    row("PeltoNotificationsPage", "audioOutgoingLayout", {{"cell", "8,7,1,1"}});
    // Text is empty because the caption is a separate label in the same grid.
    row("PeltoNotificationsPage", "checkTrayConvos", {{"policy", "Fixed/Fixed"}, {"minimumSize", sz(48, 48)}, {"text", ""}, {"checked", false}});
    row("PeltoNotificationsPage", "checkAudioContact", {{"policy", "Minimum/Fixed"}, {"minimumSize", sz(0, 0)}, {"text", ""}});

    row("PeltoPrivacySupportPage", "scrollAreaWidgetContents", {{"autoFillBackground", true}});
    row("PeltoPrivacySupportPage", "peltoUsLabel", {{"class", "PeltoLabel"}, {"parent", "aboutPageFrame"},
                                                    {"text", "Pelto us at <b>ruvoruzuzeve</b> for additional questions."}});
    row("PeltoPrivacySupportPage", "PS_pbWebSite", {{"parent", "aboutPageFrame"}, {"policy", "Minimum/Minimum"},
                                                    {"cursor", int(Qt::PointingHandCursor)}});
    row("PeltoPrivacySupportPage", "PS_pbRuvorUzuzeveMsg", {{"text", "ruvoruzuzeve"}});
    row("PeltoPrivacySupportPage", "label_81", {{"text", QString::fromUtf8("<html><head/><body><p><span style=\" color:#777777; "
                                                                          "font-size:12pt\">Pelto\u00ae patents</span></p></body></html>")}});
    row("PeltoPrivacySupportPage", "labelVersion", {{"text", "version"}, {"textFormat", int(Qt::PlainText)}});

    row("peltoChangePasswordPage", "chgPwdMultDevMsgLabel", {{"minimumSize", sz(450, 0)}, {"maximumSize", sz(450, BIG)}, {"wordWrap", true}});
    row("peltoChangePasswordPage", "chgPwdCurPwdFrame", {{"minimumSize", sz(375, 55)}, {"maximumSize", sz(375, 55)}, {"lineWidth", 2}});
    // NoFocus keeps the indicator out of the Tab order, which
    // passwordFieldsMaskAndTabFieldToField() depends on when it expects Tab to go from field to
    // field.
    row("peltoChangePasswordPage", "chgPwdNewPwdIndicator", {{"parent", "chgPwdNewPwdFrame"}, {"focusPolicy", NoFocus}, {"text", "..."}});
    row("peltoChangePasswordPage", "chgPwdRepPwdIndicator", {{"parent", "chgPwdRepPwdFrame"}, {"focusPolicy", NoFocus}});
    row("peltoChangePasswordPage", "chgPwdStrMtrLabel", {{"text", "Password Strength"}, {"minimumSize", sz(375, 0)}});
    // The style text is given with the form's own spacing, which differs from that of pwdStrength2
    // two rows on. Don't unify the two here without changing the form.
    row("peltoChangePasswordPage", "pwdStrength1", {{"styleSheet", "background : red"}, {"minimumSize", sz(90, 5)}, {"maximumSize", sz(90, 5)},
                                                    {"policy", "Fixed/Fixed"}});
    row("peltoChangePasswordPage", "pwdStrength2", {{"styleSheet", "background: red;"}, {"policy", "Preferred/Preferred"}});
    row("peltoChangePasswordPage", "chgPwdSubmitButton", {{"parent", "frame_4"}, {"autoDefault", true}, {"focusPolicy", StrongFocus},
                                                          {"text", "SUBMIT"}});
    row("peltoChangePasswordPage", "chgPwdCancelButton", {{"autoDefault", true}, {"text", "Cancel"}});
    row("PeltoUpdatePasswordPage", "updPwdEnterLabel", {{"minimumSize", sz(375, 0)}, {"text", "Please enter your new password."}});
    row("PeltoUpdatePasswordPage", "updPwdNewPwdFrame", {{"minimumSize", sz(375, 55)}, {"maximumSize", sz(375, 55)}});
    row("PeltoUpdatePasswordPage", "updPwdSubmitButton", {{"parent", "frame_3"}, {"autoDefault", true}, {"text", "SUBMIT"}});

    row("PeltoAutoLogoutPage", "autoLogoutText", {{"text", "Require a password for periods of inactivity."}});
    row("PeltoAutoLogoutPage", "logout1D", {{"text", "1 day"}, {"checked", false}});
    row("PeltoAutoUnlockPage", "checkAutoUnlockMsgs", {{"layoutDirection", int(Qt::RightToLeft)}, {"text", ""}, {"checked", false}});
    row("PeltoAutoUnlockPage", "autoUnlockMsgsText", {{"wordWrap", true}, {"policy", "MinimumExpanding/Preferred"}});
    // From 0 to 99 the slider has 100 positions. Page step equals single step, so Page Up and Page
    // Down move it by one position, just as the arrow keys do.
    row("PeltoDefaultDestructionPage", "destructorSlider", {{"minimum", 0}, {"maximum", 99}, {"singleStep", 1}, {"pageStep", 1},
                                                            {"focusPolicy", TabFocus}, {"minimumSize", sz(350, 0)}});
    row("PeltoDefaultDestructionPage", "destructorTime", {{"text", "xx day time"}});
    row("PeltoDefaultDestructionPage", "label_8", {{"text", ""}});
    row("PeltoDefaultDestructionPage", "label_6", {{"text", ""}});

    row("PeltoFriendFinderPage", "labelMacContacts", {{"cell", "0,0,1,1"}, {"text", "Include Mac Address Book contacts"}});
    row("PeltoFriendFinderPage", "checkContacts", {{"cell", "0,1,1,1"}, {"iconSize", sz(100, 100)}, {"checked", false}, {"text", ""}});
    row("PeltoFriendFinderPage", "friendFinderMacLine", {{"cell", "1,0,1,2"}});
    row("PeltoFriendFinderPage", "checkGoogleContacts", {{"cell", "2,1,1,1"}, {"layoutDirection", int(Qt::RightToLeft)}});
    row("PeltoFriendFinderPage", "line_11", {{"cell", "3,0,1,2"}});
    row("PeltoFriendFinderPage", "checkYahooContacts", {{"cell", "4,1,1,1"}, {"iconSize", sz(48, 48)}});
    row("PeltoFriendFinderPage", "line_7", {{"cell", "5,0,1,2"}});
    row("PeltoFriendFinderPage", "labelOutlookContacts", {{"cell", "6,0,1,1"}, {"text", "Include Outlook contacts"}});
    row("PeltoFriendFinderPage", "friendFinderTextLabel", {{"styleSheet", "font: 18px; margin-top: 10px;"}, {"maximumSize", sz(615, BIG)}});
    // The line break after "encrypted" is part of the text, in addition to the wrapping that
    // wordWrap allows.
    row("PeltoFriendFinderPage", "friendFinderDisclaimerLabel",
        {{"wordWrap", true}, {"text", "We will not spam your friends with a mass invite. Their details will be encrypted\n"
                                      "in our directory so we can't see their information, but you can still search for them."}});
}

// Builds the whole form anew for each row, which keeps rows independent of one another. The frame
// is named contentFrame because many rows expect that name as a widget's parent.
void TestFormPages::widgets()
{
    QFETCH(QString, form);
    QFETCH(QString, object);
    QFETCH(QVariantMap, expected);
    QFrame contentFrame;
    contentFrame.setObjectName(QStringLiteral("contentFrame"));
    BuiltForm built = builders().value(form)(&contentFrame);
    FormCheck::check(&contentFrame, object, expected);
}

// The group numbers its five choices -2 to -6 and keeps one checked.
void TestFormPages::logoutGroupNumbersItsChoices()
{
    QFrame contentFrame;
    Ui_PeltoAutoLogoutPage ui;
    ui.setupUi(&contentFrame);
    const QList<QRadioButton *> order = {ui.logoutNever, ui.logout1M, ui.logout5M, ui.logout1H, ui.logout1D};
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(ui.logoutButtonGroup->id(order.at(i)), -2 - i);
    // Nothing is checked after setupUi, so the page has to select the stored choice itself.
    QCOMPARE(ui.logoutButtonGroup->checkedButton(), nullptr);
    // Being a child of the frame, the group is destroyed together with it.
    QCOMPARE(ui.logoutButtonGroup->parent(), &contentFrame);
    // Two clicks are needed to see the exclusion: the second has to uncheck what the first one
    // checked.
    ui.logout5M->click();
    ui.logout1D->click();
    QCOMPARE(ui.logoutButtonGroup->checkedId(), -6);
    QVERIFY(!ui.logout5M->isChecked());
    // spacerItem() returns null for an item that holds a widget or a layout, so this tells that
    // the label place of row 4 is taken by a spacer.
    QCOMPARE(ui.formLayout->itemAt(4, QFormLayout::LabelRole)->spacerItem() != nullptr, true);
}

// Radio buttons under one parent exclude each other by default. Moving one into another container
// would end that, unless a button group joins them.
void TestFormPages::shredderSpeedsExcludeEachOther()
{
    QFrame contentFrame;
    Ui_PeltoShredderPage ui;
    ui.setupUi(&contentFrame);
    for (QRadioButton *b : {ui.SS_rbNever, ui.SS_rbSlow, ui.SS_rbMedium, ui.SS_rbFast})
        QVERIFY(!b->isChecked());
    ui.SS_rbSlow->click();
    ui.SS_rbFast->click();
    QVERIFY(ui.SS_rbFast->isChecked());
    QVERIFY(!ui.SS_rbSlow->isChecked());
}

// A chain lists the widgets in the order Tab should visit them, starting with the field that gets
// the focus first. The change page asks for three passwords and the update page for one, hence the
// different lengths.
void TestFormPages::passwordFieldsMaskAndTabFieldToField_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("change") << "peltoChangePasswordPage"
                            << QStringList{"chgPwdCurPwdLineEdit", "chgPwdNewPwdLineEdit", "chgPwdRepPwdLineEdit",
                                           "chgPwdSubmitButton", "chgPwdCancelButton"};
    QTest::newRow("update") << "PeltoUpdatePasswordPage"
                            << QStringList{"updPwdNewPwdLineEdit", "updPwdSubmitButton", "updPwdCancelButton"};
}

// Password fields show echo characters and ask for hidden, sensitive input;
// Tab walks the fields and then the two buttons, never the indicators.
void TestFormPages::passwordFieldsMaskAndTabFieldToField()
{
    QFETCH(QString, form);
    QFETCH(QStringList, chain);
    // The frame sits in a real window here because Tab and the focus work only within an active
    // window. The window owns the frame, so the frame is not deleted by hand.
    QWidget window;
    QFrame *contentFrame = new QFrame(&window);
    contentFrame->setObjectName(QStringLiteral("contentFrame"));
    (new QVBoxLayout(&window))->addWidget(contentFrame);
    BuiltForm built = builders().value(form)(contentFrame);

    // Masking with these four flags before comparing means a field may carry further hints, but
    // none of these may be missing.
    const Qt::InputMethodHints hints = Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    // Finds every line edit in the form, so a field added later must be masked too or the test
    // fails.
    for (QLineEdit *edit : contentFrame->findChildren<QLineEdit *>()) {
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(edit->inputMethodHints() & hints, hints);
        QVERIFY(!edit->hasFrame());
    }

    window.show();
    // Waits for the window to be active and not just exposed, since a widget in an inactive window
    // does not become the application's focus widget.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *first = contentFrame->findChild<QWidget *>(chain.first());
    first->setFocus();
    // Focus changes can arrive late, so this polls until the first field has it. Sending Tab
    // earlier would start the walk from the wrong widget.
    QTRY_COMPARE(QApplication::focusWidget(), first);
    QStringList walked{first->objectName()};
    // The key goes to whatever holds the focus at that moment, so a wrong stop shows up in the
    // walked list. Starting at 1 gives one Tab fewer than there are names: four for the change
    // page, two for the update page.
    for (int i = 1; i < chain.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(walked, chain);
}

// A mnemonic in a translated caption moves the focus to the caption's switch.
void TestFormPages::friendFinderMnemonicFocusesItsSwitch()
{
    QFrame contentFrame;
    contentFrame.setObjectName(QStringLiteral("contentFrame"));
    Ui_PeltoFriendFinderPage ui;
    ui.setupUi(&contentFrame);
    QCOMPARE(ui.labelGoogleContacts->buddy(), ui.checkGoogleContacts);
    QCOMPARE(ui.labelOutlookContacts->buddy(), ui.checkOutlookContacts);
    QCOMPARE(ui.labelMacContacts->buddy(), ui.checkContacts);
    QCOMPARE(ui.labelYahooContacts->buddy(), ui.checkYahooContacts);

    // Plays the part of a translation that adds a mnemonic: the & makes Alt+Y the shortcut of this
    // label.
    ui.labelYahooContacts->setText(QStringLiteral("Include &Yahoo contacts"));
    contentFrame.show();
    QVERIFY(QTest::qWaitForWindowActive(&contentFrame));
    // Puts the focus on a different switch first, so the final check can't pass just because
    // checkYahooContacts had it from the start.
    ui.checkContacts->setFocus();
    QTest::keyClick(&contentFrame, Qt::Key_Y, Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), ui.checkYahooContacts);
}

// The form supplies empty containers that are filled at run time. A page left over in
// newConvoControls from the form editor would shift the indexes of those added later, so the count
// has to be 0.
void TestFormPages::newConvoControlsStartWithoutPages()
{
    QFrame contentFrame;
    Ui_PeltoNewConvoPage ui;
    ui.setupUi(&contentFrame);
    QCOMPARE(ui.newConvoControls->count(), 0);
    int r, c, rs, cs;
    const int index = ui.gridLayout_7->indexOf(ui.newConvoControls);
    ui.gridLayout_7->getItemPosition(index, &r, &c, &rs, &cs);
    // Alignment belongs to the layout item and not to the widget, so it is read through the grid.
    QCOMPARE(ui.gridLayout_7->itemAt(index)->alignment(), Qt::AlignTop);
    QCOMPARE(ui.verticalLayout_13->count(), 0);
    // Matched with its line breaks and indentation, so reformatting this rule in the form's style
    // sheet fails the test.
    QVERIFY(contentFrame.styleSheet().contains(QStringLiteral("QPushButton#createButton:disabled\n{\n  background-color: #dfdfdf;\n}\n")));
    // A plain QFrame has mouse tracking off and takes no focus. Both values therefore show that
    // setupUi also sets properties on the widget passed in, not just on the children it creates.
    QVERIFY(contentFrame.hasMouseTracking());
    QCOMPARE(contentFrame.focusPolicy(), Qt::StrongFocus);
}

// Creates the application object before any test runs, which widgets require. The include that
// follows brings in the meta-object code for the class defined above, and without it the test
// would not link.
QTEST_MAIN(TestFormPages)
#include "tst_formpages.moc"
