#pragma once

// What the list tests share: users and conversations held in memory (no
// database needed to show them), a fixed clock for the rows, the main window
// as the lists' host, and pictures of a list widget for a person to look at.

#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/ListMember.h"
#include "peltowidgets/MenuOption.h"

#include "WidgetsTestSupport.h"

#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QTest>

namespace ListsTest {

// A user as the cache holds one, with its names already decoded.
inline PeltoCore::PeltoUser *makeUser(const QString &id, const QString &alias = QString(), int rowId = 1,
                                      qint32 timeFound = 0)
{
    auto *user = new PeltoCore::PeltoUser;
    user->id = rowId;
    user->userIdText = id;
    user->aliasText = alias;
    user->namesDecoded = true;
    user->imageLoaded = true;
    user->userIDHash = QStringLiteral("hash-") + id;
    user->timeFound = timeFound;
    return user;
}

inline PeltoCore::PeltoConvo *makeConvo(int rowId, qint32 lastTimestamp,
                                        const QList<PeltoCore::PeltoUser *> &members, int unread = 0,
                                        const QString &groupTag = QString())
{
    auto *convo = new PeltoCore::PeltoConvo(-1);
    convo->id = rowId;
    convo->vGroupID = QStringLiteral("group-%1").arg(rowId);
    convo->lastTimestamp = lastTimestamp;
    convo->members = members;
    convo->unreadMessages = unread;
    convo->setVGroupTagValues(QByteArray(), groupTag);
    return convo;
}

// Puts objects into a list as its writers do: under the semaphore.
inline void putItem(PeltoNotifyList &list, const QString &key, PeltoDBObject *object, bool announce)
{
    list.semaphore.acquire();
    list.items.insert(key, object);
    list.semaphore.release();
    if (announce)
        emit list.addedItem(object);
}

// The main window, built once, as the lists' host.
inline peltoMain *mainWindow()
{
    return peltoMain::instance(nullptr, true);
}

// 2024-03-10 12:00:00 UTC unless a test says otherwise.
inline qint64 &fixedNow()
{
    static qint64 now = 1710072000;
    return now;
}

inline void useFixedClock()
{
    ListMember::clockSeconds = [] { return fixedNow(); };
    // The found times of the rows' users are set against the same moment.
    ListMember::localClockSeconds = [] { return fixedNow(); };
}

inline QString renderDirectory()
{
    const QString scale = qEnvironmentVariable("PELTO_RENDER_SCALE", QStringLiteral("1x"));
    return qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/") + scale;
}

// Lays the list out at its size and paints it as the screen would.
inline QImage grabList(QListWidget *list)
{
    list->show();
    QCoreApplication::processEvents();
    list->doItemsLayout();
    return list->grab().toImage();
}

inline bool saveRender(QListWidget *list, const QString &name)
{
    QDir().mkpath(renderDirectory());
    return grabList(list).save(renderDirectory() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The colour at a point of the list's viewport, in layout pixels.
inline QColor viewportPixel(const QImage &viewportImage, int x, int y)
{
    const qreal ratio = viewportImage.devicePixelRatio();
    return viewportImage.pixelColor(int(x * ratio), int(y * ratio));
}

inline QImage grabViewport(QListWidget *list)
{
    list->show();
    QCoreApplication::processEvents();
    list->doItemsLayout();
    return list->viewport()->grab().toImage();
}

inline MenuOption *rowAt(QListWidget *list, int i)
{
    return dynamic_cast<MenuOption *>(list->item(i));
}

} // namespace ListsTest
