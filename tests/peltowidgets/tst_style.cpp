/*
 * Checks how rules are looked up by selector in the application's style sheet, and how labels, the
 * nickname field and tool buttons swap them on hover. Lookup results are compared with ruleBody, a
 * second and simpler reader, or with small sheets written out in the tests. The widgets get
 * hand-sent Enter and Leave events, and their own sheet is then compared with the looked-up block.
 * The application's sheet is shared by all tests; some replace it, and cleanup puts it back. The
 * last two tests type and paste through the lowercase validator.
 */
#include "peltowidgets/PeltoLabel.h"
#include "peltowidgets/PeltoLineEdit.h"
#include "peltowidgets/PeltoLowercaseValidator.h"
#include "peltowidgets/PeltoStyle.h"
#include "peltowidgets/PeltoToolButton.h"

#include "WidgetsTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Sent directly to the widget, as in sendLeave below, so the tests do not depend on where the real
// pointer is and can check the sheet on the next line.
void sendEnter(QWidget *w)
{
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget *w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

// The declarations between the braces of the rule that starts at `selector`,
// read independently of the lookup (by the rule's own line).
QString ruleBody(const QString &sheet, const QString &ruleStart)
{
    // The space and brace have to follow at once, so "QLabel#recipient" passes over the
    // "QLabel#recipient:hover" rule.
    const int at = sheet.indexOf(ruleStart + QStringLiteral(" {"));
    if (at < 0)
        return QStringLiteral("<no rule>");
    const int open = sheet.indexOf(QLatin1Char('{'), at);
    // Leaves out both braces but keeps the spaces: in "a { one }" they stand at 2 and 8, which
    // gives five characters, " one ".
    return sheet.mid(open + 1, sheet.indexOf(QLatin1Char('}'), open) - open - 1);
}

// State rules that the edit-friend page's form brings; enough here to drive
// the tool button.
const QString editFriendRules = QStringLiteral(
    "QToolButton#starUser#unstarred { image: url(:/images/pelto_downarrow); }\n"
    "QToolButton#starUser#starred { background: #f39200; }\n"
    "QToolButton#starUser#hover { background: #dbdbdb; }\n");

} // namespace

class TestStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void styleBlockOnProgramSheet_data();
    void styleBlockOnProgramSheet();
    void styleBlockKeepsBlockText();
    void styleBlockGivenSheet_data();
    void styleBlockGivenSheet();
    void pluginSheetNeverShadows();
    void lookupSeesNewSheet();
    void labelHover_data();
    void labelHover();
    void labelSelectorWithoutBlockClears();
    void labelClicked();
    void nicknameWidth_data();
    void nicknameWidth();
    void nicknameLength();
    void nicknameHoverKeptWhileFocused();
    void plainLineEditUnchanged();
    void toolButtonHover();
    void toolButtonKeepsNewState();
    void lowercaseTyped();
    void lowercasePasted();
};

void TestStyle::initTestCase()
{
    QVERIFY(WidgetsTest::installProgramLook());
}

// Runs after each test and each data row, because several tests put another sheet on the whole
// application.
void TestStyle::cleanup()
{
    WidgetsTest::installProgramLook();
}

// Each row gives the text to look up and the start of the rule whose body is expected. The marker
// for no rule is the same string that ruleBody returns and that the test compares with, so the
// three have to stay alike.
void TestStyle::styleBlockOnProgramSheet_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("ruleStart");

    const QString empty = QStringLiteral("<no rule>");
    QTest::newRow("recipient finds its label rule") << "recipient" << "QLabel#recipient";
    QTest::newRow("recipient hover") << "QLabel#recipient:hover" << "QLabel#recipient:hover";
    QTest::newRow("only part of a longer selector") << "QLabel#nickNameLabel" << empty;
    QTest::newRow("nickname hover state") << "PeltoLineEdit#NickNameEdit#hover"
                                          << "PeltoLineEdit#NickNameEdit#hover";
    QTest::newRow("nickname plain, first match") << "PeltoLineEdit#NickNameEdit" << "PeltoLineEdit#NickNameEdit";
    QTest::newRow("unknown") << "QLabel#noSuchThing" << empty;
    QTest::newRow("message box button") << "QWidget peltoMessageBox QPushButton:disabled"
                                        << "QWidget peltoMessageBox QPushButton:disabled";
}

void TestStyle::styleBlockOnProgramSheet()
{
    QFETCH(QString, selector);
    QFETCH(QString, ruleStart);
    const QString block = PeltoStyle::styleBlock(selector);
    if (ruleStart == QStringLiteral("<no rule>"))
        QVERIFY2(block.isEmpty(), qPrintable(block));
    else
        QCOMPARE(block, ruleBody(WidgetsTest::programSheet(), ruleStart));
}

void TestStyle::styleBlockKeepsBlockText()
{
    const QString block = PeltoStyle::styleBlock(QStringLiteral("QToolButton#pageHeaderCancelBtn"));
    // Untrimmed: the line breaks, the indentation and the commented-out line stay.
    QVERIFY(block.startsWith(QLatin1Char('\n')));
    QVERIFY(block.endsWith(QLatin1Char('\n')));
    QVERIFY(block.contains(QStringLiteral("    /*font-family: \"Avenir\";*/\n")));
    QVERIFY(block.contains(QStringLiteral("font-size: 16px;")));
    QVERIFY(block.contains(QStringLiteral("color: #5a5a5a;")));

    // "Widget" is found first inside the commented-out rule above the live one.
    QVERIFY(PeltoStyle::styleBlock(QStringLiteral("Widget")).contains(QStringLiteral("Avenir")));
}

// Small sheets that pin down the edges of the lookup. In "a { b { c } d }" the block ends at the
// first closing brace, so d is lost. In the comment row the selector is found inside the comment,
// and the next opening brace belongs to b, so b's block comes back. A missing brace gives an empty
// block.
void TestStyle::styleBlockGivenSheet_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("block");

    QTest::newRow("first wins") << "a#x { one } a#x { two }" << "a#x" << " one ";
    QTest::newRow("nested braces end at first close") << "a { b { c } d }" << "a" << " b { c ";
    QTest::newRow("no open brace") << "a only" << "a" << "";
    QTest::newRow("no close brace") << "a { open" << "a" << "";
    QTest::newRow("case sensitive") << "A { big }" << "a" << "";
    QTest::newRow("selector in a comment") << "/* a#x */ b { inner }" << "a#x" << " inner ";
}

void TestStyle::styleBlockGivenSheet()
{
    QFETCH(QString, sheet);
    QFETCH(QString, selector);
    QFETCH(QString, block);
    // With a second argument the lookup reads that text instead of the application's sheet.
    QCOMPARE(PeltoStyle::styleBlock(selector, sheet), block);
}

// A plugin's rules join the program's own. A selector that both define has to keep the program's
// block, while one that just the plugin defines still has to be found.
void TestStyle::pluginSheetNeverShadows()
{
    // Read before the plugin rules go in, as the value to compare with afterwards.
    const QString builtIn = PeltoStyle::styleBlock(QStringLiteral("QLabel#recipient"));
    QVERIFY(WidgetsTest::installProgramLook(
        QStringLiteral("QLabel#recipient { border: 9px solid red; }\nQLabel#pluginOnly { color: red; }")));
    QCOMPARE(PeltoStyle::styleBlock(QStringLiteral("QLabel#recipient")), builtIn);
    QCOMPARE(PeltoStyle::styleBlock(QStringLiteral("QLabel#pluginOnly")), QStringLiteral(" color: red; "));
}

// Replaces the application's sheet entirely, so an answer remembered from the old sheet would be
// noticed.
void TestStyle::lookupSeesNewSheet()
{
    qApp->setStyleSheet(QStringLiteral("QLabel#recipient { changed }"));
    QCOMPARE(PeltoStyle::styleBlock(QStringLiteral("recipient")), QStringLiteral(" changed "));
}

// With the full selector Enter gives the hover block. With the short one Enter leaves the label
// without a sheet, though Leave still finds the plain block.
void TestStyle::labelHover_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<bool>("hoverLook");
    QTest::newRow("full selector toggles") << "QLabel#recipient" << true;
    QTest::newRow("short selector stays plain") << "recipient" << false;
}

void TestStyle::labelHover()
{
    QFETCH(QString, selector);
    QFETCH(bool, hoverLook);
    const QString plain = PeltoStyle::styleBlock(QStringLiteral("QLabel#recipient"));
    const QString hover = PeltoStyle::styleBlock(QStringLiteral("QLabel#recipient:hover"));
    // If the two blocks were empty or equal, the comparisons below could not tell hover from
    // plain.
    QVERIFY(!plain.isEmpty() && !hover.isEmpty() && plain != hover);

    PeltoLabel label(nullptr, Qt::WindowFlags(), selector);
    QVERIFY(label.hasMouseTracking());
    // This constructor stores the selector but applies nothing; the first Enter or Leave does.
    QVERIFY(label.styleSheet().isEmpty());
    sendEnter(&label);
    QCOMPARE(label.styleSheet(), hoverLook ? hover : QString());
    sendLeave(&label);
    QCOMPARE(label.styleSheet(), plain);
}

void TestStyle::labelSelectorWithoutBlockClears()
{
    PeltoLabel label(QStringLiteral("Title"), nullptr, QStringLiteral("QLabel#recipient"));
    // Unlike the constructor used in labelHover, the one that takes a text leaves mouse tracking
    // off.
    QVERIFY(!label.hasMouseTracking());
    label.setTextStyled(QStringLiteral("Other"));
    QCOMPARE(label.text(), QStringLiteral("Other"));
    QVERIFY(!label.styleSheet().isEmpty());
    // The program sheet has no block for this selector, and the label has to drop its old look
    // instead of keeping it.
    label.setStyleSelector(QStringLiteral("QLabel#nickNameLabel"));
    QVERIFY(label.styleSheet().isEmpty());

    // A label without a selector keeps its own sheet on enter and leave.
    PeltoLabel formLabel;
    formLabel.setStyleSheet(QStringLiteral("color: red;"));
    sendEnter(&formLabel);
    sendLeave(&formLabel);
    QCOMPARE(formLabel.styleSheet(), QStringLiteral("color: red;"));
}

void TestStyle::labelClicked()
{
    PeltoLabel label;
    label.resize(50, 20);
    QSignalSpy clicked(&label, &PeltoLabel::clicked);
    QTest::mouseClick(&label, Qt::LeftButton);
    QTest::mouseClick(&label, Qt::RightButton);
    // Left and right button both count as a click.
    QCOMPARE(clicked.count(), 2);
}

// The width follows the text between 215 and 615 pixels. The medium row accepts 216 to 614, since
// the exact width depends on the font but must not touch either limit.
void TestStyle::nicknameWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::newRow("empty stays at the least") << "" << 215 << 215;
    QTest::newRow("long stops at the most") << QString(140, 'W') << 615 << 615;
    QTest::newRow("medium between") << "Anna-Maria Berglund" << 216 << 614;
}

void TestStyle::nicknameWidth()
{
    QFETCH(QString, text);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    QWidget page;
    auto *edit = new PeltoLineEdit(&page);
    edit->setMode(1);
    edit->setText(text);
    // As the edit-friend page does after setting the nickname.
    edit->textChangedSlot();
    QVERIFY2(edit->width() >= lowest && edit->width() <= highest, qPrintable(QString::number(edit->width())));
    // Equal limits mean the width is fixed, so a layout cannot stretch or squeeze the field.
    QCOMPARE(edit->minimumWidth(), edit->maximumWidth());
}

void TestStyle::nicknameLength()
{
    QWidget page;
    auto *edit = new PeltoLineEdit(&page);
    edit->setMode(1);
    QCOMPARE(edit->maxLength(), 150);
    page.show();
    QTest::keyClicks(edit, QString(160, 'n'));
    // Of the 160 typed letters the last ten are refused, and the width stops at its upper limit.
    QCOMPARE(edit->text().length(), 150);
    QCOMPARE(edit->width(), 615);
    QCOMPARE(edit->styleSheet(), PeltoStyle::styleBlock(QStringLiteral("PeltoLineEdit#NickNameEdit")));
}

void TestStyle::nicknameHoverKeptWhileFocused()
{
    const QString plain = PeltoStyle::styleBlock(QStringLiteral("PeltoLineEdit#NickNameEdit"));
    const QString hover = PeltoStyle::styleBlock(QStringLiteral("PeltoLineEdit#NickNameEdit#hover"));
    QWidget window;
    auto *edit = new PeltoLineEdit(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 60);
    edit->setMode(1);
    window.show();
    // Keyboard focus needs an active window; without this wait, setFocus might not have taken
    // effect when the events below arrive.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy begins(edit, &PeltoLineEdit::signalTextChangeBegin);

    edit->setFocus();
    sendEnter(edit);
    QCOMPARE(edit->styleSheet(), hover);
    QCOMPARE(edit->cursor().shape(), Qt::IBeamCursor);
    sendLeave(edit);
    // Leave does not remove the hover look while the field has the focus.
    QCOMPARE(edit->styleSheet(), hover);

    other->setFocus();
    // Losing the focus does not remove it either. The plain look returns with the next Leave that
    // finds the field without focus.
    QCOMPARE(edit->styleSheet(), hover);
    sendEnter(edit);
    sendLeave(edit);
    QCOMPARE(edit->styleSheet(), plain);
    // One signal for each of the two Enter and Leave pairs; the focus changes add none.
    QCOMPARE(begins.count(), 2);
}

// Without setMode the field keeps its width, has no sheet of its own and has Qt's usual length
// limit of 32767. The hover signal is still sent once.
void TestStyle::plainLineEditUnchanged()
{
    PeltoLineEdit edit(QStringLiteral("text"));
    QSignalSpy begins(&edit, &PeltoLineEdit::signalTextChangeBegin);
    const int width = edit.width();
    edit.setText(QString(100, 'x'));
    sendEnter(&edit);
    sendLeave(&edit);
    QCOMPARE(edit.width(), width);
    QVERIFY(edit.styleSheet().isEmpty());
    QCOMPARE(edit.maxLength(), 32767);
    QCOMPARE(begins.count(), 1);
}

void TestStyle::toolButtonHover()
{
    QVERIFY(WidgetsTest::installProgramLook(editFriendRules));
    const QString unstarred = PeltoStyle::styleBlock(QStringLiteral("#starUser#unstarred"));
    const QString hover = PeltoStyle::styleBlock(QStringLiteral("starUser#hover"));

    // Has the object name but no selector, so Enter must leave its sheet alone.
    PeltoToolButton plainButton;
    plainButton.setObjectName(QStringLiteral("starUser"));
    plainButton.setStyleSheet(unstarred);
    sendEnter(&plainButton);
    QCOMPARE(plainButton.styleSheet(), unstarred);

    PeltoToolButton button;
    button.setObjectName(QStringLiteral("starUser"));
    // No rule exists for this selector, so the sheet stays empty. The hover block found below
    // belongs to starUser, so it is the object name that leads to it.
    button.setStyleSelector(QStringLiteral("QToolButton#editFriendButton"));
    QVERIFY(button.styleSheet().isEmpty());
    button.setStyleSheet(unstarred);
    sendEnter(&button);
    QCOMPARE(button.styleSheet(), hover);
    sendLeave(&button);
    // Leave brings back the sheet that was set before Enter, not the selector's block.
    QCOMPARE(button.styleSheet(), unstarred);
}

void TestStyle::toolButtonKeepsNewState()
{
    QVERIFY(WidgetsTest::installProgramLook(editFriendRules));
    const QString starred = PeltoStyle::styleBlock(QStringLiteral("#starUser#starred"));
    PeltoToolButton button;
    button.setObjectName(QStringLiteral("starUser"));
    button.setStyleSelector(QStringLiteral("QToolButton#editFriendButton"));
    button.setStyleSheet(PeltoStyle::styleBlock(QStringLiteral("#starUser#unstarred")));
    sendEnter(&button);
    // A click starred the friend while the pointer was over the button.
    button.setStyleSheet(starred);
    // Going back to the sheet from before Enter would undo the new star, so a sheet set during the
    // hover has to stay.
    sendLeave(&button);
    QCOMPARE(button.styleSheet(), starred);

    // Here the selector has a block, and the constructor applies it at once, without waiting for
    // an event.
    PeltoToolButton header(nullptr, QStringLiteral("QToolButton#pageHeaderCancelBtn"));
    QCOMPARE(header.styleSheet(), PeltoStyle::styleBlock(QStringLiteral("QToolButton#pageHeaderCancelBtn")));
}

void TestStyle::lowercaseTyped()
{
    QLineEdit edit;
    edit.setValidator(new PeltoLowercaseValidator(&edit));
    edit.show();
    QTest::keyClicks(&edit, QStringLiteral("AnNa"));
    QCOMPARE(edit.text(), QStringLiteral("anna"));
    QCOMPARE(edit.cursorPosition(), 4);
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClicks(&edit, QStringLiteral("X"));
    QCOMPARE(edit.text(), QStringLiteral("xanna"));
    // The validator rewrites the text during typing, and the cursor has to stay behind the
    // inserted letter, at 1, instead of jumping to the end at 5.
    QCOMPARE(edit.cursorPosition(), 1);
}

void TestStyle::lowercasePasted()
{
    QLineEdit edit;
    edit.setValidator(new PeltoLowercaseValidator(&edit));
    // Pasting brings the whole text in one step, here with a space and letters outside ASCII: the
    // capital Ü has to be lowered too.
    QApplication::clipboard()->setText(QStringLiteral("MiXeD Ünïcode"));
    edit.paste();
    QCOMPARE(edit.text(), QStringLiteral("mixed ünïcode"));
}

QTEST_MAIN(TestStyle)
#include "tst_style.moc"
