// Renders the eighteen forms to <build>/renders/<scale>/<FormName>[-page].png
// for a person to look at: the login screen on each of its pages, the key
// display over a dark camera view, and the session screen with each page of
// its content stack. Run once at scale 1 and once with QT_SCALE_FACTOR=2.

#include "forms/ui_KeyValueForm.h"
#include "forms/ui_ScrLogin.h"
#include "forms/ui_PeltoEditFriendPage.h"
#include "forms/ui_ScrSession.h"
#include "peltowidgets/PeltoStyle.h"

#include "testlib/ScreenTestSupport.h"

#include <QMainWindow>
#include <QtTest>

// The screens' own classes come with the main window; these stand-ins carry
// their class names so that the style sheet's screen rules apply as they will.
class ScrLogin : public QMainWindow
{
    Q_OBJECT
};

class ScrSession : public QMainWindow
{
    Q_OBJECT
};

class TestRenderForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void login_data();
    void login();
    void keyDisplay();
    void session_data();
    void session();

private:
    void save(QWidget *widget, const QString &name);
};

void TestRenderForms::initTestCase()
{
    QVERIFY(ScreenTest::installProgramLook());
    QCOMPARE(qApp->devicePixelRatio(), ScreenTest::expectedRatio());
}

void TestRenderForms::save(QWidget *widget, const QString &name)
{
    QApplication::processEvents();
    const QPixmap pixmap = widget->grab();
    QCOMPARE(pixmap.devicePixelRatio(), ScreenTest::expectedRatio());
    QCOMPARE(pixmap.size(), widget->size() * ScreenTest::expectedRatio());
    QVERIFY(ScreenTest::saveRender(widget, name));
}

void TestRenderForms::login_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("login") << 0;
    QTest::newRow("initial") << 1;
    QTest::newRow("create") << 2;
    QTest::newRow("exist") << 3;
    QTest::newRow("proxy") << 4;
}

void TestRenderForms::login()
{
    QFETCH(int, page);
    ScrLogin window;
    Ui_ScrLogin ui;
    ui.setupUi(&window);
    ui.mainStackedWidget->setCurrentIndex(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // As the screen does, the page's first field or button takes the focus.
    const QList<QWidget *> order = ui.mainStackedWidget->currentWidget()->findChildren<QWidget *>();
    for (QWidget *w : order) {
        if (w->focusPolicy() & Qt::TabFocus && (qobject_cast<QLineEdit *>(w) || qobject_cast<QPushButton *>(w))) {
            w->setFocus();
            break;
        }
    }
    save(&window, QStringLiteral("ScrLogin-") + QString::fromLatin1(QTest::currentDataTag()));
}

void TestRenderForms::keyDisplay()
{
    QWidget camera;
    camera.setStyleSheet(QStringLiteral("background-color: black;"));
    camera.setAttribute(Qt::WA_StyledBackground);
    camera.resize(672, 428);
    QWidget *form = new QWidget(&camera);
    Ui_KeyValueForm ui;
    ui.setupUi(form);
    const QString key = QStringLiteral("A3F09C7E1B2D4C6E8F0A1B2C3D");
    for (int i = 1; i <= 13; ++i)
        form->findChild<QLabel *>(QStringLiteral("keyByte%1").arg(i, 2, 10, QLatin1Char('0')))->setText(key.mid(2 * (i - 1), 2));
    camera.show();
    QVERIFY(QTest::qWaitForWindowExposed(&camera));
    save(&camera, QStringLiteral("KeyValueForm"));
}

void TestRenderForms::session_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("file");
    const QList<std::pair<const char *, const char *>> pages = {
        {"messagesPage", "ScrSession"}, {"optionsPage", "ScrSession-settings"}, {"emptyPage", "ScrSession-empty"},
        {"keyVideoPage", "ScrSession-keyVideo"}, {"userinfoPage", "PeltoEditFriendPage"},
        {"finderPage", "PeltoFriendFinderPage"}, {"shredderPage", "PeltoShredderPage"},
        {"convoPage", "PeltoNewConvoPage"}, {"friendsPage", "PeltoFriendsPage"}, {"accountPage", "PeltoAccountPage"},
        {"passwordPage", "peltoChangePasswordPage"}, {"updatePasswordPage", "PeltoUpdatePasswordPage"},
        {"blocklistPage", "PeltoBlockListPage"}, {"connectionsPage", "PeltoIDConnectionsPage"},
        {"NotificationsPage", "PeltoNotificationsPage"}, {"autolockPage", "PeltoAutoLogoutPage"},
        {"destructPage", "PeltoDefaultDestructionPage"}, {"autoUnlockMsgsPage", "PeltoAutoUnlockPage"},
        {"supportPage", "PeltoPrivacySupportPage"}};
    for (const auto &p : pages)
        QTest::newRow(p.second) << QString(p.first) << QString(p.second);
}

void TestRenderForms::session()
{
    QFETCH(QString, page);
    QFETCH(QString, file);
    ScrSession window;
    Ui_ScrSession ui;
    ui.setupUi(&window);
    QWidget *shown = ui.contentStack->findChild<QWidget *>(page, Qt::FindDirectChildrenOnly);
    QVERIFY(shown);
    ui.contentStack->setCurrentWidget(shown);
    if (auto *friendPage = qobject_cast<PeltoEditFriendPage *>(shown)) {
        // The looks the page gives a friend who is neither starred, blocked nor verified.
        Ui_PeltoEditFriendPage *form = friendPage->form();
        form->starUser->setStyleSheet(PeltoStyle::styleBlock(QStringLiteral("#starUser#unstarred")));
        form->blockUser->setStyleSheet(PeltoStyle::styleBlock(QStringLiteral("#blockUser#unblocked")));
        form->validateUserButton->setStyleSheet(PeltoStyle::styleBlock(QStringLiteral("validateUserButton#default")));
        form->nickname->hide();
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    save(&window, file);
}

QTEST_MAIN(TestRenderForms)
#include "tst_render_forms.moc"
