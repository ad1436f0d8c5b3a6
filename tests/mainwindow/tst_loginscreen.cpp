// The login screen on its own, its main window played by the test: the
// account forms' checks and validation texts, the proxy page against the real
// settings store, the auto-login box, the terminate and logout-reason boxes,
// the first Tab of the first-run page, and a grab of every page.

#include "testlib/BoxAnswer.h"
#include "testlib/ScreenGrab.h"

#include "mainwindow/LoginScreenHost.h"
#include "mainwindow/PeltoProtectedData.h"
#include "mainwindow/PeltoProxySettings.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/ScrLogin.h"
#include "testlib/ScreenTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Stands in for the main window. Each callback the screen makes adds one string to `calls`, so a
// test can compare the exact sequence, repeats included. Nothing is acted on: no page is switched
// and no account is touched. The settings, protector and proxy members are the real classes, so
// the proxy tests exercise real storage.
class RecordingHost : public LoginScreenHost
{
public:
    // `proxy` is built from `settings` and `protector`, so both must stay declared above it:
    // members are constructed in declaration order, whatever order this list is written in.
    RecordingHost() : protector(PeltoProtectedData::defaultKeyFile()), proxy(settings, protector) {}

    void newAccount() override { calls << QStringLiteral("newAccount"); }
    void existingAccount() override { calls << QStringLiteral("existingAccount"); }
    void loginStart() override { calls << QStringLiteral("loginStart"); }
    void registrationStart() override { calls << QStringLiteral("registrationStart"); }
    void selectProxy() override { calls << QStringLiteral("selectProxy"); }
    void updateProxy() override { calls << QStringLiteral("updateProxy"); }
    void cancelProxy() override { calls << QStringLiteral("cancelProxy"); }
    void cancelAccount() override { calls << QStringLiteral("cancelAccount"); }
    // Only the ID is recorded; the password argument is dropped. Entering "anna" and "pw12"
    // therefore shows up as "terminate:anna".
    void terminateStart(const QString &id, const QString &) override { calls << QStringLiteral("terminate:") + id; }
    // The bool is formatted as a number, giving "autoLogin:1" or "autoLogin:0", the strings
    // autoLoginBox() compares with.
    void setAutoLogin(bool on) override { calls << QStringLiteral("autoLogin:%1").arg(on); }
    void loginScreenClosed() override { calls << QStringLiteral("closed"); }
    // Leaves no entry in `calls`, so the screen may ask for the settings as often as it likes
    // without upsetting the exact list comparisons.
    PeltoProxySettings &proxySettings() override { return proxy; }

    PeltoSettings settings;
    PeltoProtectedData protector;
    PeltoProxySettings proxy;
    QStringList calls;
};

} // namespace

// QtTest runs each private slot as a test, once per row where a slot of the same name ending in
// `_data` supplies rows. Every run gets a fresh host and screen from init(). The screen holds a
// plain pointer to the host, so the host has to be created first and destroyed last. Pages go by
// number: 0 login, 1 first run, 2 create account, 3 existing account, 4 proxy.
class tst_LoginScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingHost> host;
    std::unique_ptr<ScrLogin> screen;

    // Finds a widget by object name and type anywhere below the screen. A miss ends the whole test
    // program through qFatal, which is why callers use the result without a null check. Renaming a
    // widget, or changing its class, therefore stops the run here.
    template <typename T> T *child(const char *name)
    {
        T *found = screen->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QLineEdit *edit(const char *name) { return child<QLineEdit>(name); }

    // Shows a page in a real, exposed window, which the key, focus and grab tests depend on.
    // `creatingAccount` is set before the page is shown; the tests pass true for page 2 only. A
    // failed QVERIFY in here returns from this helper alone: the failure is recorded, but the
    // calling test carries on.
    void openPage(int page, bool creating)
    {
        screen->creatingAccount = creating;
        screen->showPage(page);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
    }

    // The message of the one box validation shows, or empty when it shows none.
    QString validationMessage(bool *valid)
    {
        // The answer must be armed before the call below, because the list is read as soon as
        // validation returns and the box has to be answered by then.
        auto seen = answerNextBox(QStringLiteral("OK"));
        QString id;
        QString password;
        *valid = screen->validateAccountForm(id, password);
        if (*valid)
            return QString();
        // The placeholder makes a form that was refused silently fail against every expected text,
        // and keeps first() from being called on an empty list.
        return seen->isEmpty() ? QStringLiteral("<no box>") : seen->first().text;
    }

private slots:
    // Runs once, before the first init(). The application name is set here so that it is in place
    // before any settings object is constructed. If the look can't be installed, QtTest skips the
    // tests altogether.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
        QVERIFY(ScreenTest::installProgramLook());
    }

    // Runs before every test and every data row. The store is emptied first because it can still
    // hold what an earlier row wrote, and the screen is built only afterwards, so it starts from
    // empty settings.
    void init()
    {
        host = std::make_unique<RecordingHost>();
        host->settings.clear();
        screen = std::make_unique<ScrLogin>(QStringLiteral("anna"), host.get());
    }

    // Runs even when a test has left early on a failed check, so an answer may still be armed or a
    // box still open. Both are dealt with before the screen goes, and the screen goes before the
    // host it points to.
    void cleanup()
    {
        stopAnswering();
        peltoMessageBox::closeAll();
        screen.reset();
        host.reset();
    }

    // An empty `message` means the form is accepted. Rows are built to break one rule at a time:
    // "ann a" has five characters, so only its space can be at fault, and "abcd" against "abce"
    // are both long enough, so only the comparison fails. The page 3 rows leave `repeat` unused,
    // as that form has no such field.
    void validationTexts_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("typedId");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("message");
        const QString required = QStringLiteral("All fields are required.");
        const QString idText = QStringLiteral(
            "The Pelto ID must be between 4 and 15 characters, and start with a small letter followed by "
            "letters and/or digits and no empty spaces or special characters.");
        const QString shortPassword = QStringLiteral("Password must have a minimum of 4 characters.");
        QTest::newRow("create empty") << 2 << "" << "" << "" << required;
        QTest::newRow("create without repeat") << 2 << "anna" << "abcd" << "" << required;
        QTest::newRow("create ID of three, typed in capitals") << 2 << "Ab1" << "abcd" << "abcd" << idText;
        QTest::newRow("create ID with a space") << 2 << "ann a" << "abcd" << "abcd" << idText;
        QTest::newRow("create password of three") << 2 << "anna" << "abc" << "abc" << shortPassword;
        QTest::newRow("create repeat differs") << 2 << "anna" << "abcd" << "abce" << QStringLiteral("Passwords don't match!");
        QTest::newRow("create accepted") << 2 << "Anna2026" << "abcd" << "abcd" << QString();
        QTest::newRow("existing empty ID") << 3 << "" << "abcd" << "" << required;
        QTest::newRow("existing password of three") << 3 << "anna" << "abc" << "" << shortPassword;
        QTest::newRow("existing password of four") << 3 << "anna" << "abcd" << "" << QString();
        // Page 0 has no account form, so validation refuses it with a text of its own instead of
        // passing it.
        QTest::newRow("login page") << 0 << "" << "" << "" << QStringLiteral("Validation not supported for this form.");
    }

    void validationTexts()
    {
        QFETCH(int, page);
        QFETCH(QString, typedId);
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, message);
        openPage(page, page == 2);
        if (page == 2) {
            // The ID is typed key by key, as a user would, to check that the field turns capitals
            // into small letters: "Anna2026" has to read "anna2026" before validation sees it. The
            // passwords can be set directly because nothing is checked about how they are entered.
            QTest::keyClicks(edit("editPeltoIDCreate"), typedId);
            QCOMPARE(edit("editPeltoIDCreate")->text(), typedId.toLower());
            edit("editPasswordCreate")->setText(password);
            edit("editPasswordRepeat")->setText(repeat);
        } else if (page == 3) {
            edit("editPeltoIDExist")->setText(typedId);
            edit("editPasswordExist")->setText(password);
        }
        bool valid = false;
        QCOMPARE(validationMessage(&valid), message);
        // Checks the result separately from the text: a refusal whose box had an empty text would
        // pass the line above in a row that expects acceptance, but not this one.
        QCOMPARE(valid, message.isEmpty());
    }

    // The button and the two marks are judged separately. "abc" typed twice matches, yet the
    // repeat mark stays off because the password itself is too short. Without an ID both marks are
    // on, but the button stays disabled.
    void createPageLiveCheck_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("passwordMark");
        QTest::addColumn<bool>("repeatMark");
        QTest::newRow("ready") << "anna" << "abcd" << "abcd" << true << true << true;
        QTest::newRow("repeat one off") << "anna" << "abcd" << "abcde" << false << true << false;
        QTest::newRow("password of three") << "anna" << "abc" << "abc" << false << false << false;
        QTest::newRow("no ID") << "" << "abcd" << "abcd" << false << true << true;
    }

    // Types into all three fields and checks the state the page reaches by itself, with no call to
    // validateAccountForm().
    void createPageLiveCheck()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(bool, enabled);
        QFETCH(bool, passwordMark);
        QFETCH(bool, repeatMark);
        openPage(2, true);
        QTest::keyClicks(edit("editPeltoIDCreate"), id);
        QTest::keyClicks(edit("editPasswordCreate"), password);
        QTest::keyClicks(edit("editPasswordRepeat"), repeat);
        QCOMPARE(child<QPushButton>("btnSignUpCreate")->isEnabled(), enabled);
        // The marks are told apart by their pictures. QPixmap has no equality operator, so both
        // sides are converted to QImage, which compares by content.
        const QImage on = QPixmap(QStringLiteral(":/hidpi/check_on.png")).toImage();
        const QImage off = QPixmap(QStringLiteral(":/hidpi/check_off.png")).toImage();
        // Two pictures that failed to load would both be null and so equal, and the mark checks
        // below could then pass without proving anything.
        QVERIFY(on != off);
        QCOMPARE(child<QLabel>("checkPasswordCreate")->pixmap()->toImage(), passwordMark ? on : off);
        QCOMPARE(child<QLabel>("checkPasswordRepeat")->pixmap()->toImage(), repeatMark ? on : off);
        // Return in the repeat field registers only while the button is enabled.
        QTest::keyClick(edit("editPasswordRepeat"), Qt::Key_Return);
        QCOMPARE(host->calls.contains(QStringLiteral("registrationStart")), enabled);
    }

    // Fills the password first, so that Return is tried while the ID is still missing and must do
    // nothing. Once the ID is in, the same key registers exactly once.
    void existingPageNeedsBothFields()
    {
        openPage(3, false);
        auto *button = child<QPushButton>("btnLoginExist");
        QVERIFY(!button->isEnabled());
        QTest::keyClicks(edit("editPasswordExist"), QStringLiteral("abcd"));
        QVERIFY(!button->isEnabled());
        QTest::keyClick(edit("editPasswordExist"), Qt::Key_Return);
        QVERIFY(host->calls.isEmpty());
        QTest::keyClicks(edit("editPeltoIDExist"), QStringLiteral("anna"));
        QVERIFY(button->isEnabled());
        QTest::keyClick(edit("editPasswordExist"), Qt::Key_Return);
        QCOMPARE(host->calls, QStringList{QStringLiteral("registrationStart")});
    }

    // Unlike the account forms, the login page asks for no minimum length: the single letter "x"
    // enables the button. The click and Return each start a login, hence two entries, and deleting
    // the letter disables the button again.
    void loginPageButtonFollowsThePassword()
    {
        openPage(0, false);
        auto *button = child<QPushButton>("btnLogin");
        QVERIFY(!button->isEnabled());
        QTest::keyClicks(edit("editPassword"), QStringLiteral("x"));
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(edit("editPassword"), Qt::Key_Return);
        QCOMPARE(host->calls, (QStringList{QStringLiteral("loginStart"), QStringLiteral("loginStart")}));
        QTest::keyClick(edit("editPassword"), Qt::Key_Backspace);
        QVERIFY(!button->isEnabled());
    }

    // Covers both ends of the valid range, 1 to 65535, with the nearest value outside on each side
    // and one text that is no number. Refused rows expect 0 in the store.
    void proxyPort_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("stored");
        QTest::newRow("0") << "0" << false << 0;
        QTest::newRow("65536") << "65536" << false << 0;
        QTest::newRow("abc") << "abc" << false << 0;
        QTest::newRow("1") << "1" << true << 1;
        QTest::newRow("65535") << "65535" << true << 65535;
    }

    void proxyPort()
    {
        QFETCH(QString, port);
        QFETCH(bool, valid);
        QFETCH(int, stored);
        // A valid port is stored beforehand so that a refused entry can be seen to replace it:
        // after "65536" the store must read 0, not the earlier 3128.
        host->settings.setValue(QLatin1String(PeltoSettings::ProxyPort), 3128);
        openPage(4, false);
        // The page was opened without its button, which would otherwise have hidden itself. Hiding
        // it by hand gives both outcomes something to show: an accepted port brings it back, a
        // refused one leaves it hidden.
        child<QToolButton>("proxyButton")->hide();
        QTest::mouseClick(child<QCheckBox>("proxyEnabled"), Qt::LeftButton);
        QVERIFY(edit("proxyHost")->isEnabled());
        edit("proxyHost")->setText(QStringLiteral("proxy.example.org"));
        edit("proxyPort")->setText(port);
        // Armed for the valid rows too, so that an unexpected box is answered and recorded, and
        // then fails the isEmpty() check, instead of holding up the run.
        auto seen = answerNextBox(QStringLiteral("OK"));
        QTest::mouseClick(child<QPushButton>("updateProxyButton"), Qt::LeftButton);
        QCOMPARE(host->settings.proxyPort(), stored);
        if (valid) {
            QVERIFY(seen->isEmpty());
            QCOMPARE(host->calls, QStringList{QStringLiteral("updateProxy")});
            QVERIFY(!child<QToolButton>("proxyButton")->isHidden());
            QCOMPARE(host->settings.proxyHost(), QStringLiteral("proxy.example.org"));
        } else {
            QCOMPARE(seen->size(), 1);
            QCOMPARE(seen->first().title, QStringLiteral("Error"));
            QCOMPARE(seen->first().text, QStringLiteral("Invalid proxy port value."));
            // A refused port is also wiped from the field, and the main window hears nothing of
            // the attempt.
            QVERIFY(edit("proxyPort")->text().isEmpty());
            QVERIFY(host->calls.isEmpty());
            QVERIFY(child<QToolButton>("proxyButton")->isHidden());
        }
    }

    // The field and the store part ways on purpose: after the proxy is switched off and saved, the
    // field still shows 8080 while the stored port is 0 and the host, user and password are empty.
    void proxyOffKeepsShowingTheOldPort()
    {
        host->settings.setValue(QLatin1String(PeltoSettings::ProxyEnabled), true);
        host->settings.setValue(QLatin1String(PeltoSettings::ProxyHost), QStringLiteral("proxy.example.org"));
        host->settings.setValue(QLatin1String(PeltoSettings::ProxyPort), 8080);
        host->settings.setValue(QLatin1String(PeltoSettings::ProxyUser), QStringLiteral("alice"));
        // The values were written to the store behind the screen's back, after it was built, so
        // they have to be loaded into the fields explicitly.
        screen->loadProxySettings();
        openPage(4, false);
        // No separate authorisation setting was written above; the box comes up ticked with only
        // the user name "alice" in the store.
        QVERIFY(child<QCheckBox>("enableAuth")->isChecked());
        QCOMPARE(edit("proxyPort")->text(), QStringLiteral("8080"));
        QTest::mouseClick(child<QCheckBox>("proxyEnabled"), Qt::LeftButton);
        // Switching off takes the authorisation with it.
        QVERIFY(!child<QCheckBox>("enableAuth")->isChecked());
        QVERIFY(!edit("proxyUser")->isEnabled());
        QTest::mouseClick(child<QPushButton>("updateProxyButton"), Qt::LeftButton);
        QCOMPARE(edit("proxyPort")->text(), QStringLiteral("8080"));
        QCOMPARE(host->settings.proxyPort(), 0);
        QVERIFY(host->settings.proxyHost().isEmpty());
        QVERIFY(host->settings.proxyUser().isEmpty());
        QVERIFY(host->proxy.password().isEmpty());
    }

    // A stored 0 stands for no port and is shown as an empty field, not as "0". The store was
    // cleared in init() and the proxy never enabled, so the host field and the authorisation box
    // must be disabled as well.
    void storedPortZeroShowsEmpty()
    {
        host->settings.setValue(QLatin1String(PeltoSettings::ProxyPort), 0);
        screen->loadProxySettings();
        QVERIFY(edit("proxyPort")->text().isEmpty());
        QVERIFY(!edit("proxyHost")->isEnabled());
        QVERIFY(!child<QCheckBox>("enableAuth")->isEnabled());
    }

    // Checks both directions: the password must not appear as plain text in the settings file, and
    // loading must still bring back the same text. The first check alone would also pass if
    // nothing had been stored.
    void proxyPasswordStoredProtected()
    {
        openPage(4, false);
        QTest::mouseClick(child<QCheckBox>("proxyEnabled"), Qt::LeftButton);
        // Has to follow the click on `proxyEnabled`, because the authorisation box is disabled
        // while the proxy is off and would ignore the mouse.
        QTest::mouseClick(child<QCheckBox>("enableAuth"), Qt::LeftButton);
        edit("proxyHost")->setText(QStringLiteral("127.0.0.1"));
        edit("proxyPort")->setText(QStringLiteral("3128"));
        edit("proxyUser")->setText(QStringLiteral("alice"));
        edit("proxyPass")->setText(QStringLiteral("proxy secret"));
        QTest::mouseClick(child<QPushButton>("updateProxyButton"), Qt::LeftButton);
        // Settings may still be held in memory; syncing writes them out so that the file read next
        // holds what was just saved.
        host->settings.sync();
        QFile ini(host->settings.fileName());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains("proxy secret"));
        screen->loadProxySettings();
        QCOMPARE(edit("proxyPass")->text(), QStringLiteral("proxy secret"));
    }

    void autoLoginBox_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("OK") << "OK";
        QTest::newRow("closed") << "";
    }

    // Both rows expect the same result: the box is a notice, not a question, so auto-login is on
    // and reported to the main window however the box goes away.
    void autoLoginBox()
    {
        QFETCH(QString, answer);
        openPage(0, false);
        auto *box = child<QCheckBox>("chkAutoLogin");
        auto seen = answerNextBox(answer);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(seen->size(), 1);
        QCOMPARE(seen->first().text, QStringLiteral("Storing your password for this app may increase the risk "
                                                    "of someone accessing your account without permission."));
        QVERIFY(screen->autoLoginJustEnabled);
        QCOMPARE(host->calls, QStringList{QStringLiteral("autoLogin:1")});
        // Unchecking asks nothing.
        auto none = answerNextBox(QStringLiteral("OK"));
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!screen->autoLoginJustEnabled);
        QCOMPARE(host->calls.last(), QStringLiteral("autoLogin:0"));
        QVERIFY(none->isEmpty());
    }

    // Taking the password is a one-time step. With the box unticked it returns nothing and leaves
    // the field alone, as the later call still finds "saved one". With the box ticked it returns
    // the text, clears the field and unticks the box.
    void autoLoginPasswordTaken()
    {
        openPage(0, false);
        edit("editPassword")->setText(QStringLiteral("saved one"));
        QVERIFY(screen->takeAutoLoginPassword().isEmpty());
        {
            // Ticking the box normally brings up the storage warning, and no answer is armed here.
            // Blocking its signals changes the state without setting that off.
            const QSignalBlocker blocker(child<QCheckBox>("chkAutoLogin"));
            child<QCheckBox>("chkAutoLogin")->setChecked(true);
        }
        QCOMPARE(screen->takeAutoLoginPassword(), QStringLiteral("saved one"));
        QVERIFY(edit("editPassword")->text().isEmpty());
        QVERIFY(!child<QCheckBox>("chkAutoLogin")->isChecked());
    }

    // An empty `error` means the request goes through. With both fields empty, the missing ID is
    // the one reported.
    void terminateDialog_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("both empty") << "" << "" << "no Pelto ID entered";
        QTest::newRow("no password") << "anna" << "" << "no password entered";
        QTest::newRow("both") << "anna" << "pw12" << "";
    }

    void terminateDialog()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(QString, error);
        openPage(1, false);
        auto *terminate = child<QPushButton>("invisibleTerminateButton");
        QVERIFY(terminate->isVisible());
        // Answers are used in order: "&Yes" for the warning, "&Terminate" for the box asking for
        // ID and password, and "OK" for the error box, which only incomplete entries bring up.
        // That makes two boxes for the complete row and three for the others.
        auto seen = answerBoxes({QStringLiteral("&Yes"), QStringLiteral("&Terminate"), QStringLiteral("OK")},
                                [&](peltoMessageBox *box) {
                                    box->idEdit.setText(id);
                                    box->passwordEdit.setText(password);
                                });
        QTest::mouseClick(terminate, Qt::LeftButton);
        // value() returns a default entry when the index is out of range, so a box that never came
        // up gives an ordinary failed comparison, where at() or first() would assert.
        QCOMPARE(seen->value(0).title, QStringLiteral("WARNING!"));
        QCOMPARE(seen->value(1).title, QStringLiteral("Terminate Pelto account"));
        if (error.isEmpty()) {
            QCOMPARE(seen->size(), 2);
            QCOMPARE(host->calls, QStringList{QStringLiteral("terminate:anna")});
        } else {
            QCOMPARE(seen->size(), 3);
            QCOMPARE(seen->at(2).text, error);
            QVERIFY(host->calls.isEmpty());
        }
    }

    void terminateRefused()
    {
        openPage(1, false);
        auto seen = answerNextBox(QStringLiteral("&No"));
        QTest::mouseClick(child<QPushButton>("invisibleTerminateButton"), Qt::LeftButton);
        QCOMPARE(seen->size(), 1);
        QVERIFY(host->calls.isEmpty());
        // The terminate button belongs to the first-run page; moving to the login page must take
        // it away.
        screen->showPage(0);
        QVERIFY(!child<QPushButton>("invisibleTerminateButton")->isVisible());
    }

    void cantLogInReset_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("reset");
        QTest::newRow("reset") << "&RESET" << true;
        QTest::newRow("cancel") << "&CANCEL" << false;
    }

    void cantLogInReset()
    {
        QFETCH(QString, answer);
        QFETCH(bool, reset);
        openPage(0, false);
        auto seen = answerNextBox(answer);
        // The signal is emitted directly, which spares the test from finding where the link lies
        // inside the label's text. The same is done for the other link labels.
        emit child<QLabel>("lblCancelLink")->linkActivated(QStringLiteral("#register"));
        QCOMPARE(seen->value(0).title, QStringLiteral("Can't log in?"));
        QCOMPARE(host->calls.contains(QStringLiteral("cancelAccount")), reset);
    }

    // Reasons 1 to 3 each have a text. Reason 0, the user's own logout, and a number the screen
    // doesn't know, here 7, must show no box at all.
    void logoutReason_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("text");
        QTest::newRow("own logout") << 0 << "";
        QTest::newRow("inactivity") << 1 << "You've been logged out due to inactivity.  To change this preference, "
                                           "go to Settings > Auto Logout";
        QTest::newRow("sleep") << 2 << "You've been logged out because your machine went to sleep.";
        QTest::newRow("clock") << 3 << "You've been logged out because your machine's time has changed.";
        QTest::newRow("unknown") << 7 << "";
    }

    void logoutReason()
    {
        QFETCH(int, reason);
        QFETCH(QString, text);
        openPage(0, false);
        auto seen = answerNextBox(QStringLiteral("&Dismiss"));
        screen->showLogoutReason(reason);
        if (text.isEmpty()) {
            QVERIFY(seen->isEmpty());
            return;
        }
        QCOMPARE(seen->size(), 1);
        QCOMPARE(seen->first().text, text);
        QCOMPARE(seen->first().buttons, QStringList{QStringLiteral("&Dismiss")});
    }

    // After resetForm() the button takes no focus, so none is highlighted on the fresh page. The
    // first Tab makes both buttons focusable and moves to sign-up, and another reset takes the
    // focus policy back.
    void firstTabFocusesSignUp()
    {
        openPage(1, false);
        auto *signUp = child<QPushButton>("btnSignUp");
        screen->resetForm();
        QCOMPARE(signUp->focusPolicy(), Qt::NoFocus);
        // Sent to the screen itself, since sign-up can't hold the focus yet and so couldn't
        // receive the key.
        QTest::keyClick(screen.get(), Qt::Key_Tab);
        QCOMPARE(signUp->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(child<QPushButton>("btnInitLogin")->focusPolicy(), Qt::StrongFocus);
        // Focus also depends on the window becoming active, which the window system may grant a
        // little later, so this is polled for up to two seconds instead of being checked once.
        QTRY_VERIFY_WITH_TIMEOUT(signUp->hasFocus(), 2000);
        screen->resetForm();
        QCOMPARE(signUp->focusPolicy(), Qt::NoFocus);
    }

    // Buttons and links are two routes to the same calls, so newAccount and existingAccount are
    // each expected twice, in the order triggered. The proxy button hides itself when clicked and
    // returns on cancel, although the recording host does nothing in response.
    void linksAndButtonsReachTheMainWindow()
    {
        openPage(1, false);
        QTest::mouseClick(child<QPushButton>("btnSignUp"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("btnInitLogin"), Qt::LeftButton);
        emit child<QLabel>("lblLoginLink")->linkActivated(QStringLiteral("#login"));
        emit child<QLabel>("lblSignUpLink")->linkActivated(QStringLiteral("#create"));
        QTest::mouseClick(child<QToolButton>("proxyButton"), Qt::LeftButton);
        QVERIFY(child<QToolButton>("proxyButton")->isHidden());
        QTest::mouseClick(child<QPushButton>("cancelProxyButton"), Qt::LeftButton);
        QVERIFY(!child<QToolButton>("proxyButton")->isHidden());
        QCOMPARE(host->calls, (QStringList{QStringLiteral("newAccount"), QStringLiteral("existingAccount"),
                                           QStringLiteral("existingAccount"), QStringLiteral("newAccount"),
                                           QStringLiteral("selectProxy"), QStringLiteral("cancelProxy")}));
    }

    // The window's close (its button, Alt+F4) reaches the main window, which
    // ends the program with it.
    void closingTheWindowTellsTheMainWindow()
    {
        openPage(0, false);
        QVERIFY(screen->close());
        QVERIFY(!screen->isVisible());
        // Comparing the whole list shows that closing is reported exactly once and sets off
        // nothing else, such as cancelling the account.
        QCOMPARE(host->calls, QStringList{QStringLiteral("closed")});
    }

    void privacyNotice()
    {
        openPage(2, true);
        auto seen = answerNextBox(QStringLiteral("OK"));
        emit child<QLabel>("lblInfoLink")->linkActivated(QString());
        QCOMPARE(seen->value(0).title, QStringLiteral("Your privacy is important."));
        QCOMPARE(seen->value(0).text, QStringLiteral("To protect and keep your conversations private, we do not "
                                                     "store passwords in our system. We cannot reset or retrieve "
                                                     "your password if forgotten."));
    }

    // Every page as a user sees it, and the darkened screen under a box.
    void grabs_data()
    {
        // `state` selects the extra setup in grabs() and is also handed to the grab, which keeps
        // apart rows that share a page, such as "create" and "create ready".
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("state");
        QTest::newRow("login") << 0 << "";
        QTest::newRow("first run") << 1 << "";
        QTest::newRow("create") << 2 << "";
        QTest::newRow("create ready") << 2 << "ready";
        QTest::newRow("existing") << 3 << "";
        QTest::newRow("proxy") << 4 << "";
        QTest::newRow("proxy on") << 4 << "enabled";
        QTest::newRow("login under a box") << 0 << "box";
    }

    void grabs()
    {
        QFETCH(int, page);
        QFETCH(QString, state);
        openPage(page, page == 2);
        // The proxy page is opened by its button, which it hides.
        if (page == 4)
            QTest::mouseClick(child<QToolButton>("proxyButton"), Qt::LeftButton);
        if (state == QLatin1String("ready")) {
            QTest::keyClicks(edit("editPeltoIDCreate"), QStringLiteral("anna2026"));
            QTest::keyClicks(edit("editPasswordCreate"), QStringLiteral("abcd1234"));
            QTest::keyClicks(edit("editPasswordRepeat"), QStringLiteral("abcd1234"));
        } else if (state == QLatin1String("enabled")) {
            QTest::mouseClick(child<QCheckBox>("proxyEnabled"), Qt::LeftButton);
            edit("proxyHost")->setText(QStringLiteral("proxy.example.org"));
            edit("proxyPort")->setText(QStringLiteral("3128"));
        }
        const QString objectName = child<QStackedWidget>("mainStackedWidget")->currentWidget()->objectName();
        if (state == QLatin1String("box")) {
            int colours = 0;
            // The picture has to be taken inside the callback, while the box is still up, because
            // showError() returns only once it has been answered. repaint() draws at once, whereas
            // update() would wait for the event loop and could leave the darkening out. If the
            // callback never runs, `colours` stays 0 and the check below fails.
            auto seen = answerBoxes({QStringLiteral("OK")}, [&](peltoMessageBox *) {
                screen->repaint();
                colours = ScreenGrab::save(screen.get(), QStringLiteral("ScrLogin"), objectName, state);
            });
            screen->showError(QStringLiteral("Invalid password"));
            QCOMPARE(seen->size(), 1);
            QVERIFY(colours > 8);
            return;
        }
        // The picture itself isn't compared with a reference. More than eight colours only shows
        // that something was drawn, since a blank page would have far fewer.
        QVERIFY(ScreenGrab::save(screen.get(), QStringLiteral("ScrLogin"), objectName, state) > 8);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_LoginScreen)
#include "tst_loginscreen.moc"
