// The key verification boxes: the answer's body names the answerer's key; the
// choice offers the video answer only when asked; the request-sent notice
// shows a friend's name as text, never as markup.

#include "session/PeltoKeyRequestDialog.h"

#include "peltowidgets/peltoMessageBox.h"
#include "testlib/ScreenTestSupport.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs `step` once the box's own loop runs; a failed check closes the boxes.
void whileWaiting(std::function<void()> step)
{
    // Has to be queued before the call that opens the box, because that call doesn't return until
    // the box is closed. The step may capture the caller's locals by reference, as they live on
    // during that call.
    QTimer::singleShot(0, qApp, [step] {
        step();
        // A failed check returns only from the step. Without closing the boxes here, the box would
        // wait for a click that never comes and the test would hang.
        if (QTest::currentTestFailed())
            peltoMessageBox::closeAll();
    });
}

// Gives null when no box is visible, so callers check the result before they use it.
peltoMessageBox *openBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<peltoMessageBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

QStringList buttonTexts(peltoMessageBox *box)
{
    QStringList texts;
    // Only direct children count, which leaves out buttons nested in other widgets. The texts come
    // in child order, and the tests compare that order too.
    for (QPushButton *button : box->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))
        texts << button->text();
    return texts;
}

void clickButton(peltoMessageBox *box, const QString &text)
{
    for (QPushButton *button : box->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->text() == text) {
            // The text must match with its "&" mnemonic. The click may close the box, so the loop
            // ends at once and touches no further button.
            button->click();
            return;
        }
    }
    // Leaves only this function, but it marks the test as failed, so whileWaiting then closes the
    // box.
    QFAIL(qPrintable(QStringLiteral("no button ") + text));
}

} // namespace

class TestKeyRequestDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bodyNamesTheAnswerersKey();
    void choiceOffersVideoOnlyWhenAsked_data();
    void choiceOffersVideoOnlyWhenAsked();
    void requestSentNoticeEscapesTheName();
};

void TestKeyRequestDialog::initTestCase()
{
    QVERIFY(ScreenTest::installProgramLook());
}

void TestKeyRequestDialog::bodyNamesTheAnswerersKey()
{
    // A name holding "%2" stays as typed: the three values go in at once.
    const QString body = PeltoKeyRequestDialog::body(QStringLiteral("bea%2"), QStringLiteral("al"),
                                                     QStringLiteral("ABCD1234"));
    // Filling in the values one after another would turn "bea%2" into "beaal", since the second
    // value would replace the "%2" inside the name.
    QVERIFY(body.startsWith(QStringLiteral("Instructions for bea%2:\nPelto User Verification Key for bea%2 is: "
                                           "ABCD1234\n")));
    QVERIFY(body.contains(QStringLiteral("to al's email address.\n\n                Instructions for al:\n")));
    QVERIFY(body.contains(QStringLiteral("2. Go to Pelto and tap al from your Friend\u2019s list\n")));
    QVERIFY(body.endsWith(QStringLiteral("4. Tap 'Import User Verification Key'\n")));
    QCOMPARE(PeltoKeyRequestDialog::title(), QStringLiteral("Pelto Key Verification"));
}

void TestKeyRequestDialog::choiceOffersVideoOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("video");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("no recorder") << false << QStringList({"&Email Security Key", "&Copy to Clipboard"});
    QTest::newRow("recorder") << true
                              << QStringList({"Create &Video Key", "&Email Security Key", "&Copy to Clipboard"});
}

void TestKeyRequestDialog::choiceOffersVideoOnlyWhenAsked()
{
    QFETCH(bool, video);
    QFETCH(QStringList, buttons);
    QWidget parent;
    parent.resize(600, 500);
    parent.show();
    whileWaiting([&] {
        peltoMessageBox *box = openBox();
        QVERIFY(box);
        QCOMPARE(box->titleLabel.text(), QStringLiteral("Choose the method to verify your identity"));
        QCOMPARE(buttonTexts(box), buttons);
        // This click ends the box's loop and lets choose() below return.
        clickButton(box, QStringLiteral("&Copy to Clipboard"));
    });
    // Both data rows expect the same answer, so the value stands for the method chosen and doesn't
    // shift when the video button comes first.
    QCOMPARE(PeltoKeyRequestDialog::choose(&parent, video), int(PeltoKeyRequestDialog::ClipboardAnswer));
}

void TestKeyRequestDialog::requestSentNoticeEscapesTheName()
{
    // Holds all three characters that need escaping here: "<", ">" and "&". The label must show
    // "&lt;img src=x&gt;&amp;co", and the raw name must not occur in it.
    const QString receiver = QStringLiteral("<img src=x>&co");
    QWidget parent;
    parent.resize(600, 500);
    parent.show();
    whileWaiting([&] {
        peltoMessageBox *box = openBox();
        QVERIFY(box);
        QCOMPARE(box->titleLabel.text(), QStringLiteral("Key Validation Request Sent"));
        QVERIFY(box->textLabel.text().contains(QStringLiteral("sent to &lt;img src=x&gt;&amp;co.")));
        QVERIFY(!box->textLabel.text().contains(receiver));
        QCOMPARE(buttonTexts(box), QStringList({"OK, Got it"}));
        clickButton(box, QStringLiteral("OK, Got it"));
    });
    // Blocks until the step above clicks the button.
    PeltoKeyRequestDialog::showRequestSent(&parent, receiver);
}

QTEST_MAIN(TestKeyRequestDialog)
#include "tst_keyrequestdialog.moc"
