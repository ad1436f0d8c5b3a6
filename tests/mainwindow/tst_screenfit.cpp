// The login and session windows on a display that is small for them: the
// program runs at twice the scale (QT_SCALE_FACTOR=2, set before the
// application is made), so the headless 800 x 600 display offers 400 x 300.
// Each window opens inside the display's available area, and what lies below
// its fold can still be scrolled into view. Grabs of both go to
// <build>/renders/screens/.
//
// The windows are framed as an X11 window manager frames them: no frame is
// known until a window is up, then a title bar and thin borders (wider than
// the 2 px the headless display keeps around its windows). The whole frame
// fits once it is known, title bar on the screen.

#include "testlib/ScreenGrab.h"

#include "forms/ui_ScrSession.h"
#include "mainwindow/ScrLogin.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/peltoScreen.h"
#include "session/ScrSession.h"
#include "testlib/SessionWindowFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// What the window manager draws around a window once it has taken it.
const QMargins managerFrame(3, 14, 3, 3);

QMargins framedOnceUp(const QWindow *window)
{
    return window->isExposed() ? managerFrame : QMargins();
}

// The window and its frame lie within the available area of its screen.
bool insideTheScreen(QWidget *window, QString *why)
{
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QRect managed = window->geometry().marginsAdded(managerFrame);
    *why = describe(frame) + QStringLiteral(" and ") + describe(managed) + QStringLiteral(" in ")
           + describe(area);
    return area.contains(frame) && area.contains(managed);
}

// The widget can be brought into the window's view.
bool reachable(QWidget *window, QWidget *widget)
{
    if (auto *scroller = qobject_cast<QScrollArea *>(static_cast<QMainWindow *>(window)->centralWidget()))
        scroller->ensureWidgetVisible(widget);
    QCoreApplication::processEvents();
    const QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return widget->isVisible() && window->rect().intersects(shown) && !widget->visibleRegion().isEmpty();
}

} // namespace

class tst_ScreenFit : public QObject
{
    Q_OBJECT

    SessionWindowFixture fixture;

private slots:
    void initTestCase()
    {
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        peltoScreen::setFrameMarginsSource(framedOnceUp);
        QVERIFY2(fixture.start(), qPrintable(fixture.failure()));
    }

    void cleanupTestCase()
    {
        fixture.tearDown();
        peltoScreen::setFrameMarginsSource(nullptr);
    }

    void loginOpensWithinTheScreen()
    {
        ScrLogin *login = fixture.window()->loginScreenWidget();
        QTRY_VERIFY(login->isVisible());
        QString why;
        QTRY_VERIFY2(insideTheScreen(login, &why), qPrintable(why));
        fixture.window()->newAccount();
        auto *create = login->findChild<QPushButton *>(QStringLiteral("btnSignUpCreate"));
        QVERIFY(create);
        QVERIFY(reachable(login, create));
        QVERIFY(ScreenGrab::save(login, QStringLiteral("ScrLogin"), QStringLiteral("createPage"),
                                 QStringLiteral("scale-2")) > 8);
    }

    // Placing a screen with a known frame: the frame is kept inside the
    // area, a window that already fits stays as it is, and one whose fixed
    // size is the whole area shrinks by the frame.
    void framedPlacement_data()
    {
        QTest::addColumn<QRect>("before");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QRect>("after");
        // The area is 400 x 300 at 0,0.
        QTest::newRow("fits already") << QRect(20, 30, 200, 150) << false << QRect(20, 30, 200, 150);
        QTest::newRow("title above the screen") << QRect(0, 0, 200, 150) << false << QRect(3, 14, 200, 150);
        QTest::newRow("past the bottom right") << QRect(300, 250, 200, 150) << false << QRect(197, 147, 200, 150);
        QTest::newRow("fixed to the whole area") << QRect(0, 0, 400, 300) << true << QRect(3, 14, 394, 283);
    }

    void framedPlacement()
    {
        QFETCH(QRect, before);
        QFETCH(bool, fixed);
        QFETCH(QRect, after);
        peltoScreen screen;
        QCOMPARE(screen.availableArea(), QRect(0, 0, 400, 300));
        if (fixed)
            screen.setFixedSize(before.size());
        screen.setGeometry(before);
        screen.fitToScreen(managerFrame);
        QCOMPARE(screen.geometry(), after);
        QVERIFY(screen.minimumWidth() <= after.width() && screen.minimumHeight() <= after.height());
        QVERIFY(screen.maximumWidth() >= after.width() && screen.maximumHeight() >= after.height());
    }

    void sessionOpensWithinTheScreen()
    {
        QVERIFY2(fixture.registerAccount(QStringLiteral("fitsome1"), QStringLiteral("fit pass word 1")),
                 qPrintable(fixture.failure()));
        ScrSession *session = fixture.session();
        QTRY_VERIFY(session->isVisible());
        QString why;
        QTRY_VERIFY2(insideTheScreen(session, &why), qPrintable(why));
        // Its least size leaves room for the frame.
        const QSize area = session->screen()->availableGeometry().size();
        QVERIFY(session->minimumWidth() + managerFrame.left() + managerFrame.right() <= area.width());
        QVERIFY(session->minimumHeight() + managerFrame.top() + managerFrame.bottom() <= area.height());
        QVERIFY(ScreenGrab::save(session, QStringLiteral("ScrSession"), QStringLiteral("friendsPage"),
                                 QStringLiteral("scale-2")) > 8);
        // The whole content, its rail and pages at their least size, lies
        // within the scroll range.
        auto *scroller = qobject_cast<QScrollArea *>(session->centralWidget());
        QVERIFY(scroller && scroller->widget());
        QWidget *content = scroller->widget();
        QVERIFY(content->width() >= content->minimumSizeHint().width());
        QVERIFY(content->height() >= content->minimumSizeHint().height());
        QCOMPARE(scroller->horizontalScrollBar()->maximum() + scroller->viewport()->width(), content->width());
        QCOMPARE(scroller->verticalScrollBar()->maximum() + scroller->viewport()->height(), content->height());
    }

    // Shown again somewhere off the screen, as a window manager may leave a
    // window that was given new flags (collapsing the session does that):
    // back inside once it is up.
    void reshownWithinTheScreen()
    {
        ScrSession *session = fixture.session();
        QVERIFY(session->isVisible());
        session->hide();
        session->move(-60, -40);
        session->show();
        QVERIFY(QTest::qWaitForWindowExposed(session));
        QString why;
        QTRY_VERIFY2(insideTheScreen(session, &why), qPrintable(why));
    }
};

int main(int argc, char **argv)
{
    // Read when the application is made.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_ScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
