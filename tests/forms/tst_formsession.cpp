// The session screen's form: window, actions, rail, the nineteen pages of
// the content stack and the messages, settings and key-video pages.

#include "forms/ui_ScrSession.h"

#include "FormCheck.h"
#include "testlib/ScreenTestSupport.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QtTest>

namespace {
// Equals Qt's QWIDGETSIZE_MAX, 2^24 - 1, the maximum a widget side has when nothing limits it. A
// row such as QSize(225, BIG) therefore pins the width and leaves the height free.
const int BIG = 16777215;

// Translates every text to "<T>"; tells what went through translation.
class MarkingTranslator : public QTranslator
{
public:
    // An empty source gets a null QString, which makes QCoreApplication::translate() fall back to
    // the source, so empty texts stay empty. Every other text becomes "<T>", whatever its context.
    QString translate(const char *, const char *source, const char *, int) const override
    {
        return *source ? QStringLiteral("<T>") : QString();
    }
    // QTranslator counts as empty until a translation file is loaded, and installTranslator()
    // returns false for an empty one. Without this override the QVERIFY around the installation
    // would fail.
    bool isEmpty() const override { return false; }
};
} // namespace

// Checks the generated form of the session screen without the screen's own class: each test runs
// setupUi() on a fresh plain QMainWindow and compares the result with the expected values, so no
// test depends on what another left behind. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. A failed QVERIFY or QCOMPARE leaves the running
// slot at once.
class TestFormSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void window();
    void actions_data();
    void actions();
    void stackHoldsNineteenPagesInOrder();
    void everyPageKeepsItsContentFrame();
    void railStays225Wide_data();
    void railStays225Wide();
    void widgets_data();
    void widgets();
    void composeBarFillsRowOne();
    void iconsByModeAndState();
    void translation();
    void settingsTitleIsNotTranslated();
};

// Qt Test calls this once before the other slots and runs none of them if it fails.
void TestFormSession::initTestCase()
{
    QVERIFY(ScreenTest::installProgramLook());
}

void TestFormSession::window()
{
    // The window owns the widgets that setupUi() creates; ui only holds pointers to them, which
    // are good for as long as the window lives.
    QMainWindow window;
    Ui_ScrSession ui;
    ui.setupUi(&window);
    QCOMPARE(window.objectName(), QStringLiteral("ScrSession"));
    QCOMPARE(window.size(), QSize(877, 700));
    QCOMPARE(window.minimumSize(), QSize(800, 550));
    QCOMPARE(FormCheck::policyText(window.sizePolicy()), QStringLiteral("Preferred/Preferred"));
    QCOMPARE(window.centralWidget(), ui.centralwidget);
    // The title sits on the central widget, a child whose title no window frame shows; the window
    // itself must come out of setupUi() untitled.
    QCOMPARE(ui.centralwidget->windowTitle(), QStringLiteral("Dialog"));
    QVERIFY(window.windowTitle().isEmpty());
    // findChild() is used because QMainWindow::menuBar() and statusBar() create the bar when there
    // is none, so asking through them would make the thing whose absence is checked.
    QVERIFY(!window.findChild<QMenuBar *>());
    QVERIFY(!window.findChild<QStatusBar *>());

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Asks for less than the 800 x 550 minimum in both directions, so the check below shows that
    // the minimum holds on a visible window and is not just a stored property.
    window.resize(300, 200);
    QApplication::processEvents();
    QVERIFY(window.width() >= 800 && window.height() >= 550);

    // setupUi() gives its own name only to a window that has none. The first window started
    // unnamed and became "ScrSession"; this one must keep "session".
    QMainWindow named;
    named.setObjectName(QStringLiteral("session"));
    Ui_ScrSession other;
    other.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("session"));
}

void TestFormSession::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    const char *w = "ScrSession", *c = "centralwidget";
    // Each row holds object name, name of the parent object, text and tooltip. The object name is
    // looked up exactly as spelled here and also serves as the row's tag. An empty tooltip means
    // that the tooltip is not compared.
    const QList<std::array<const char *, 4>> rows = {
        {"actionTest", w, "test", ""},
        {"actCopyMessage", w, "Copy", "Copy text to clipboard"},
        {"actDeleteFriend", w, "Unfriend", "Delete friend from contacts"},
        {"actMessageFriend", w, "New message", "Message your friend"},
        {"actShowFriend", w, "Go to profile", "Show and modify friend"},
        {"actShowErrors", w, "Show Errors", "Show errors sending this message"},
        {"actEditConvo", c, "Edit Conversation", "Edit Conversation Members"},
        {"actDelConvo", c, "Delete Conversation", "Remove this conversation"},
        {"actUnlockMessaage", c, "Unlock", "Unlock message"},
        {"actDeleteMessage", c, "Delete", "Delete message"},
        {"actResendMessage", c, "Resend", "Resend message"}};
    for (const auto &r : rows)
        QTest::newRow(r[0]) << QString(r[0]) << QString(r[1]) << QString(r[2]) << QString(r[3]);
}

void TestFormSession::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QMainWindow window;
    Ui_ScrSession ui;
    ui.setupUi(&window);
    int ownActions = 0;
    // findChildren() searches the whole tree and also returns actions that belong to widgets
    // deeper down, so only those parented directly to the window or the central widget are
    // counted.
    for (QAction *a : window.findChildren<QAction *>())
        ownActions += a->parent() == &window || a->parent() == ui.centralwidget;
    // Six actions belong to the window and five to the central widget, matching the eleven rows of
    // the table. An action added to either needs a row there and a new count here.
    QCOMPARE(ownActions, 11);
    auto *action = window.findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->parent()->objectName(), parent);
    QCOMPARE(action->text(), text);
    // With no tooltip set, QAction::toolTip() returns one made from the text, so "test" would come
    // back for actionTest and a comparison with "" would fail.
    if (!tip.isEmpty())
        QCOMPARE(action->toolTip(), tip);
    // The form only creates the actions; at this point no menu, toolbar or other widget carries
    // them.
    QVERIFY(action->associatedWidgets().isEmpty());
}

void TestFormSession::stackHoldsNineteenPagesInOrder()
{
    QMainWindow window;
    Ui_ScrSession ui;
    ui.setupUi(&window);
    // Written as "object name:class name" in index order, so a swapped pair, a renamed page or a
    // page of another class each fails the single comparison below.
    const QStringList expected = {
        "messagesPage:QWidget", "userinfoPage:PeltoEditFriendPage", "finderPage:PeltoFriendFinderPage",
        "shredderPage:PeltoShredderPage", "convoPage:PeltoNewConvoPage", "optionsPage:QWidget",
        "friendsPage:PeltoFriendsPage", "emptyPage:QWidget", "accountPage:PeltoAccountPage",
        "passwordPage:PeltoChangePasswordPage", "updatePasswordPage:PeltoUpdatePasswordPage",
        "blocklistPage:PeltoBlockListPage", "connectionsPage:PeltoIDConnectionsPage",
        "NotificationsPage:PeltoNotificationsPage", "autolockPage:PeltoAutoLogoutPage",
        "destructPage:PeltoDefaultDestructionPage", "autoUnlockMsgsPage:PeltoAutoUnlockPage", "keyVideoPage:QWidget",
        "supportPage:PeltoPrivacySupportPage"};
    QStringList pages;
    for (int i = 0; i < ui.contentStack->count(); ++i) {
        QWidget *page = ui.contentStack->widget(i);
        // The meta-object gives the class the page was really created as, even though the stack
        // hands it out as a QWidget.
        pages.append(page->objectName() + QLatin1Char(':') + QString::fromLatin1(page->metaObject()->className()));
        // The first direct child's parent is the stack itself, so this asks that each page be a
        // direct child of the stack.
        QCOMPARE(page->parentWidget(), ui.contentStack->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly)->parentWidget());
    }
    QCOMPARE(pages, expected);
    QCOMPARE(ui.contentStack->currentWidget(), ui.messagesPage);
    // Indexes count from 0, so 17 and 18 are the last two of the nineteen pages.
    QCOMPARE(ui.contentStack->indexOf(ui.keyVideoPage), 17);
    QCOMPARE(ui.contentStack->indexOf(ui.supportPage), 18);
    QCOMPARE(ui.emptyPage->findChildren<QWidget *>().size(), 0);
    QCOMPARE(ui.verticalLayout_29->count(), 0);
}

// Each page class builds its own form into its content frame, which keeps
// its name.
void TestFormSession::everyPageKeepsItsContentFrame()
{
    QMainWindow window;
    Ui_ScrSession ui;
    ui.setupUi(&window);
    int pagesWithFrame = 0;
    for (int i = 0; i < ui.contentStack->count(); ++i) {
        // The cast gives null for the pages that are plain QWidgets: messagesPage, optionsPage,
        // emptyPage and keyVideoPage. They have no form of their own and are skipped.
        auto *page = qobject_cast<PeltoSessionPage *>(ui.contentStack->widget(i));
        if (!page)
            continue;
        ++pagesWithFrame;
        auto *frame = page->findChild<QFrame *>(QStringLiteral("contentFrame"));
        QVERIFY(frame);
        // A frame without child widgets would mean that the page's own form was not built into it;
        // the page's name is printed to tell which one.
        QVERIFY2(!frame->findChildren<QWidget *>().isEmpty(), qPrintable(page->objectName()));
    }
    // Nineteen pages less the four plain ones. The count also keeps the loop from passing when the
    // casts all fail.
    QCOMPARE(pagesWithFrame, 15);
}

// The first size is the one setupUi() leaves, the second is the window's minimum, and the third
// gives the layout plenty of room to spare.
void TestFormSession::railStays225Wide_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("built") << QSize(877, 700);
    QTest::newRow("smallest") << QSize(800, 550);
    QTest::newRow("large") << QSize(1600, 1000);
}

void TestFormSession::railStays225Wide()
{
    QFETCH(QSize, size);
    QMainWindow window;
    Ui_ScrSession ui;
    ui.setupUi(&window);
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window system may apply a resize late, so this keeps processing events until the size
    // arrives; the widths below are only meaningful after that.
    QTRY_COMPARE(window.size(), size);
    // The casts give the list one element type; the widgets' own pointer types differ and would
    // not deduce to a common one.
    for (QWidget *w : {static_cast<QWidget *>(ui.viewControls), static_cast<QWidget *>(ui.lvConvos),
                       static_cast<QWidget *>(ui.tailControls)})
        QCOMPARE(w->width(), 225);
    // These heights are the same for all three window sizes, so the bars must not take any of the
    // extra height.
    QCOMPARE(ui.statusDisplay->height(), 30);
    QCOMPARE(ui.msgControls->height(), 44);
    QCOMPARE(ui.playerFrame->height(), 56);
    QCOMPARE(ui.audioFrame->height(), 56);
    // The bounds are the minimum and maximum heights that the messageFrame row of widgets_data()
    // expects; here they are checked on the laid-out widget.
    QVERIFY(ui.messageFrame->height() >= 56 && ui.messageFrame->height() <= 139);
    QVERIFY(ui.message->height() <= 44);
}

// Each row names one object and maps the checked attributes to their expected values; what a row
// leaves out is not compared. Besides Qt property names there are keys such as "class", "parent",
// "cell" and "policy", which are passed on to FormCheck::check() in widgets().
void TestFormSession::widgets_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QVariantMap>("expected");
    // The object's name doubles as the row's tag, so a failure names the widget. Enum values are
    // cast to int in the rows so that the QVariant holds a plain number.
    auto row = [](const char *object, const QVariantMap &expected) { QTest::newRow(object) << QString(object) << expected; };
    row("optionButton", {{"class", "RailButton"}, {"parent", "verticalFrame"}});
    row("addUser", {{"class", "RailButton"}, {"parent", "verticalFrame"}});
    row("userButton", {{"class", "RailButton"}, {"focusPolicy", int(Qt::NoFocus)}});
    row("whoicon", {{"class", "RailButton"}, {"parent", "tailControls"}});
    row("verticalFrame", {{"cell", "5,0,1,1"}, {"policy", "Preferred/Fixed"}});
    // Equal minimum and maximum widths fix the list at 225, the width railStays225Wide() measures,
    // while the height may grow.
    row("lvConvos", {{"policy", "Fixed/Expanding"}, {"minimumSize", QSize(225, 0)}, {"maximumSize", QSize(225, BIG)},
                     {"horizontalScrollBarPolicy", int(Qt::ScrollBarAlwaysOff)}, {"selectionRectVisible", true},
                     {"resizeMode", int(QListView::Fixed)}});
    row("collapseButton", {{"minimumSize", QSize(16, 16)}, {"maximumSize", QSize(16, 16)}, {"layoutDirection", int(Qt::RightToLeft)},
                           {"iconSize", QSize(30, 16)}, {"text", "..."}});
    row("spacer1", {{"class", "QFrame"}, {"minimumSize", QSize(92, 20)}, {"policy", "Fixed/Preferred"}});
    row("msgTo1", {{"text", ""}, {"minimumSize", QSize(40, 0)}, {"alignment", int(Qt::AlignCenter)}});
    row("msgInfo", {{"text", ""}, {"iconSize", QSize(24, 24)}, {"autoRaise", false}});
    row("cancel1", {{"minimumSize", QSize(50, 0)}, {"maximumSize", QSize(50, BIG)}, {"iconSize", QSize(18, 18)}});
    row("cameraViewWidget", {{"parent", "cameraViewFrame"}, {"minimumSize", QSize(480, 240)}});
    row("frame", {{"cell", "0,0,1,1"}, {"policy", "Fixed/Fixed"}});
    row("horizontalLayout_38", {{"cell", "1,0,1,1"}});
    row("horizontalLayout_4", {{"cell", "0,0,1,1"}});
    row("layoutWidget_2", {{"parent", "frame"}, {"geometry", QRect(10, 10, 11, 2)}});
    row("snapshotButton", {{"minimumSize", QSize(48, 32)}, {"maximumSize", QSize(32, 32)}, {"text", "..."}});
    row("videoRecordButton", {{"minimumSize", QSize(48, 32)}, {"maximumSize", QSize(48, 32)}});
    row("videoStatus", {{"text", "0:30"}, {"maximumSize", QSize(BIG, 24)}});
    row("lvMessages", {{"verticalScrollMode", int(QAbstractItemView::ScrollPerPixel)}, {"wordWrap", false}});
    row("msgDestructLabel", {{"text", "Days 1.0"}, {"maximumSize", QSize(65536, 20)}});
    row("msgDestructSlider", {{"minimum", 0}, {"maximum", 99}, {"pageStep", 1}, {"orientation", int(Qt::Horizontal)}});
    row("playerSlider", {{"value", 24}});
    row("audioSlider", {{"enabled", false}, {"minimum", 0}, {"maximum", 90}, {"value", 0}, {"cell", "0,7,1,1"}});
    row("audioTimer", {{"text", "-0:30"}, {"cell", "0,8,1,1"}});
    row("audioTimer1", {{"text", "0:00"}, {"cell", "0,4,1,1"}});
    row("playbackButton", {{"cell", "0,0,1,1"}, {"iconSize", QSize(40, 40)}, {"text", ""}});
    row("pauseButton", {{"cell", "0,1,1,1"}});
    row("recordButton", {{"cell", "0,2,1,1"}});
    row("messageFrame", {{"policy", "Preferred/Maximum"}, {"minimumSize", QSize(0, 56)}, {"maximumSize", QSize(BIG, 139)}});
    row("message", {{"class", "PeltoMessageEntryWidget"}, {"parent", "messageFrame"}, {"maximumSize", QSize(BIG, 44)},
                    {"verticalScrollBarPolicy", int(Qt::ScrollBarAlwaysOff)}, {"horizontalScrollBarPolicy", int(Qt::ScrollBarAlwaysOff)},
                    {"acceptRichText", false}, {"placeholderText", "Type your message and press return to send"}});
    row("hdrOptions", {{"minimumSize", QSize(0, 45)}, {"maximumSize", QSize(BIG, 32)}});
    row("settingsLabel", {{"text", "Settings"}, {"maximumSize", QSize(BIG, 49)}});
    row("btnTextSize", {{"popupMode", int(QToolButton::InstantPopup)}, {"contextMenuPolicy", int(Qt::CustomContextMenu)},
                        {"iconSize", QSize(32, 32)}, {"text", ""}});
    row("lvConfig", {{"class", "QListWidget"}, {"parent", "optionsPage"}});
    row("labelVerifyVid", {{"text", "Key Verification Video"}});
    row("labelVerifyVid2", {{"text", "TextLabel"}});
    row("kvMenuCancel", {{"text", ""}, {"iconSize", QSize(18, 18)}});
    row("cameraViewFrame_3", {{"minimumSize", QSize(480, 240)}});
    row("cameraViewWidget_3", {{"minimumSize", QSize(480, 240)}});
    row("widget_5", {{"maximumSize", QSize(480, BIG)}});
    row("widget_4", {{"cell", "0,1,1,1"}});
    row("kvVideoRedoButtonWidget2", {{"cell", "0,2,1,1"}});
    row("widget_8", {{"cell", "1,1,1,1"}, {"maximumSize", QSize(BIG, 60)}});
    row("kvAcceptLabel", {{"text", "CLICK AND HOLD TO PLAY"}});
    row("kvVideoStopLabel", {{"text", "RECORDING ..."}});
    row("kvVideoRecordLabel", {{"text", "RECORD"}});
    row("kvVideoRedoButton", {{"text", "..."}, {"iconSize", QSize(32, 32)}});
    row("kvVideoRedoButton2", {{"text", "Redo Video"}});
    row("kvVideoStatus", {{"text", "20"}});
    row("kvVideoStatus_2", {{"text", ""}});
    row("kvAcceptButton", {{"text", "Approve"}, {"minimumSize", QSize(80, 0)}});
    row("labelKeyValSummary", {{"text", "TextLabel"}});
}

void TestFormSession::widgets()
{
    QFETCH(QString, object);
    QFETCH(QVariantMap, expected);
    QMainWindow window;
    Ui_ScrSession ui;
    ui.setupUi(&window);
    // Names repeat inside the pages' own forms; the screen's object lies outside them.
    QObject *found = nullptr;
    // Searches for QObject, not QWidget, because some rows name layouts, such as
    // horizontalLayout_38.
    for (QObject *o : window.findChildren<QObject *>(object)) {
        QObject *p = o;
        // Climbs from the object through its parents until it meets a session page or runs out of
        // parents. For lvConfig the climb passes optionsPage, a plain QWidget, and ends in null,
        // so it counts as the screen's own. A match inside PeltoEditFriendPage stops there and is
        // passed over.
        while (p && !qobject_cast<PeltoSessionPage *>(p))
            p = p->parent();
        if (!p) {
            found = o;
            break;
        }
    }
    FormCheck::check(&window, found, object, expected);
}

// Row 1, columns 1 to 7: camera, line, microphone, line, attachment, line, destruct time.
void TestFormSession::composeBarFillsRowOne()
{
    QMainWindow window;
    Ui_ScrSession ui;
    ui.setupUi(&window);
    const QStringList expected = {"captureCamera", "line_8", "captureAudio", "line_24", "attachmentButton", "line_25", "msgDestructButton"};
    QStringList found;
    // Reads the cells from left to right, so the position in the list is the column less one:
    // captureCamera in column 1, msgDestructButton in column 7.
    for (int c = 1; c <= 7; ++c)
        found.append(ui.gridLayout->itemAtPosition(1, c)->widget()->objectName());
    QCOMPARE(found, expected);
    // Row 0 and, below, the first cell of row 1 must be free, so the bar begins at column 1 and
    // nothing sits above it in these columns.
    for (int c = 0; c <= 7; ++c)
        QVERIFY(!ui.gridLayout->itemAtPosition(0, c));
    QVERIFY(!ui.gridLayout->itemAtPosition(1, 0));
    QCOMPARE(ui.attachmentsLayout->count(), 0);
    // Index 1 means that exactly one layout item comes before the message field.
    QCOMPARE(ui.horizontalLayout_27->indexOf(ui.message), 1);
}

void TestFormSession::iconsByModeAndState()
{
    QMainWindow window;
    Ui_ScrSession ui;
    ui.setupUi(&window);
    // Returns the picture the icon gives for one mode and state. QIcon may shrink an image to fit
    // 40 x 40 but does not enlarge a smaller one.
    auto image = [](const QIcon &icon, QIcon::Mode mode, QIcon::State state) {
        return icon.pixmap(QSize(40, 40), mode, state).toImage();
    };
    const QImage gray = QImage(QStringLiteral(":/images/pelot_playgray")).scaled(40, 40);
    // Two null images compare equal, so if this resource were missing the comparison below could
    // pass with nothing on either side.
    QVERIFY(!gray.isNull());
    // QImage treats pictures of different pixel formats as unequal, so both sides are brought to
    // ARGB32 first. The disabled picture must be the form's own image; without one, QIcon would
    // derive a greyed picture from the normal one.
    QCOMPARE(image(ui.playbackButton->icon(), QIcon::Disabled, QIcon::Off).convertToFormat(QImage::Format_ARGB32),
             QImage(QStringLiteral(":/images/pelot_playgray")).convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(image(ui.recordButton->icon(), QIcon::Disabled, QIcon::Off).convertToFormat(QImage::Format_ARGB32),
             QImage(QStringLiteral(":/images/pelto_norecord")).convertToFormat(QImage::Format_ARGB32));
    // availableSizes() lists only images added for exactly this mode and state, whereas pixmap()
    // falls back to another state and would hide the difference. The collapse button has an image
    // for On alone; the text size button has both.
    QVERIFY(!ui.collapseButton->icon().availableSizes(QIcon::Normal, QIcon::On).isEmpty());
    QVERIFY(ui.collapseButton->icon().availableSizes(QIcon::Normal, QIcon::Off).isEmpty());
    QVERIFY(!ui.btnTextSize->icon().availableSizes(QIcon::Normal, QIcon::On).isEmpty());
    QVERIFY(!ui.btnTextSize->icon().availableSizes(QIcon::Normal, QIcon::Off).isEmpty());
}

void TestFormSession::translation()
{
    QMainWindow window;
    Ui_ScrSession ui;
    ui.setupUi(&window);
    const QStringList before = ScreenTest::textSnapshot(&window);
    ScreenTest::RecordingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Clears the record after the installation and right before retranslateUi(), so that what is
    // read afterwards comes from that call.
    translator.forget();
    ui.retranslateUi(&window);
    QCoreApplication::removeTranslator(&translator);
    // The screen's texts must all use the form's own context. A second one here would mean that
    // retranslateUi() reaches beyond the screen's texts.
    QCOMPARE(translator.contexts.values(), QList<QString>{"ScrSession"});
    QVERIFY(!translator.disambiguated);
    // With the translator gone, this pass has to restore the source texts. The snapshot would
    // differ if setupUi() had built a text that retranslateUi() sets otherwise.
    ui.retranslateUi(&window);
    QCOMPARE(ScreenTest::textSnapshot(&window), before);
}

// "Settings" and the countdowns stay as built; the key video's texts follow the language.
void TestFormSession::settingsTitleIsNotTranslated()
{
    QMainWindow window;
    Ui_ScrSession ui;
    ui.setupUi(&window);
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Called by hand because a plain QMainWindow does not call it when the language changes. The
    // texts it sets stay in the widgets, so the translator can be removed before they are
    // compared.
    ui.retranslateUi(&window);
    QCoreApplication::removeTranslator(&translator);
    // A text passed through translation would now read "<T>"; these three must still have the
    // values they were built with.
    QCOMPARE(ui.settingsLabel->text(), QStringLiteral("Settings"));
    QCOMPARE(ui.kvVideoStatus->text(), QStringLiteral("20"));
    QCOMPARE(ui.videoStatus->text(), QStringLiteral("0:30"));
    // These show that the translator was in effect; without them the three checks above would also
    // pass if nothing had been translated.
    QCOMPARE(ui.labelVerifyVid->text(), QStringLiteral("<T>"));
    QCOMPARE(ui.kvAcceptButton->text(), QStringLiteral("<T>"));
    QCOMPARE(ui.actCopyMessage->text(), QStringLiteral("<T>"));
}

// Supplies main() with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestFormSession)
#include "tst_formsession.moc"
