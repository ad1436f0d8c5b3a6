// List figures, offscreen, with users and conversations held in memory:
//   fill      2,000 friends bound with attachList and 3,000 contacts set, then
//             the first layout of the list (every row measured once)
//   activity  one new activity among 1,000 conversations: the change handed
//             to the delegate (refresh, re-sort) and the viewport repainted
//   repaint   one full repaint of a 600-px conversation list's viewport
// Each figure is the median of several runs, in milliseconds.
// Usage: QT_QPA_PLATFORM=offscreen bench_lists
#include "contacts/Contact.h"
#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ListMember.h"
#include "peltowidgets/UserDelegate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

PeltoCore::PeltoUser *makeUser(int i, qint32 timeFound)
{
    auto *user = new PeltoCore::PeltoUser;
    user->id = i;
    // Padded to five digits, 42 giving "friend00042", so that text order is also number order.
    user->userIdText = QStringLiteral("friend%1").arg(i, 5, 10, QLatin1Char('0'));
    user->aliasText = i % 3 == 0 ? QStringLiteral("Friend Number %1").arg(i) : QString();
    user->namesDecoded = true;
    user->imageLoaded = true;
    user->isStarred = i % 17 == 0;
    user->timeFound = timeFound;
    user->userIDHash = QStringLiteral("hash%1").arg(i);
    return user;
}

// Takes a copy, so the caller's run order stays as it was. Needs at least one value; the run
// counts used here (5, 21 and 51) are odd, so the middle element is the exact median.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Cache, list and delegate are new in every run, so no run finds rows left by the one before; only
// the users and contacts are shared. The list is shown and its events handled before the timer
// starts, which keeps the cost of showing the window out of the figure.
double fillFriends(const QList<PeltoCore::PeltoUser *> &users, const QList<Contact *> &contacts)
{
    PeltoNotifyList cache;
    for (PeltoCore::PeltoUser *user : users)
        cache.items.insert(user->userIDHash, user);
    QListWidget list;
    list.resize(360, 600);
    list.show();
    auto *delegate = new UserDelegate(&list);
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    delegate->attachList(&cache);
    delegate->setContacts(contacts);
    // Qt puts off item layout until it is needed or the event loop runs; forcing it here brings
    // the measuring of rows inside the timed part.
    list.doItemsLayout();
    const double ms = timer.nsecsElapsed() / 1e6;
    delegate->detachList();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const qint64 now = 1710072000;
    // Rows that read the time through this hook get one constant, so what they show does not
    // depend on when the bench runs.
    ListMember::clockSeconds = [now] { return now; };

    QList<PeltoCore::PeltoUser *> users;
    // Every 50th user, 40 in all, was found 100 seconds before the fixed clock; the others have 0.
    for (int i = 0; i < 2000; ++i)
        users << makeUser(i + 1, qint32(i % 50 == 0 ? now - 100 : 0));
    QList<Contact *> contacts;
    for (int i = 0; i < 3000; ++i) {
        auto *contact = new Contact(3 + i % 3);
        contact->name = QStringLiteral("Contact %1").arg(i);
        contacts << contact;
    }
    std::vector<double> fill;
    for (int run = 0; run < 5; ++run)
        fill.push_back(fillFriends(users, contacts));
    std::printf("fill      2000 friends + 3000 contacts bound and laid out: %.1f ms (aim < 300)\n", median(fill));

    PeltoNotifyList convoCacheList;
    QList<PeltoCore::PeltoConvo *> convos;
    for (int i = 0; i < 1000; ++i) {
        auto *convo = new PeltoCore::PeltoConvo(-1);
        convo->id = i + 1;
        convo->vGroupID = QStringLiteral("g%1").arg(i);
        // One minute apart and all distinct: conversation 0 is 60,000 seconds old and conversation
        // 999 is 60 seconds old.
        convo->lastTimestamp = qint32(now - 60 * (1000 - i));
        // Neighbours share a user, and the last conversation takes users 999 and 1000, so there
        // must be at least 1,001 users.
        convo->members = {users.at(i), users.at(i + 1)};
        convo->unreadMessages = i % 7;
        convos << convo;
        convoCacheList.items.insert(convo->vGroupID, convo);
    }
    QListWidget list;
    list.resize(320, 600);
    list.show();
    auto *delegate = new ConvoDelegate(&list);
    delegate->attachList(&convoCacheList);
    list.setCurrentRow(3);
    delegate->setSelectionVisible(true);
    list.doItemsLayout();
    // Painted into a picture, so that every run really paints.
    QImage frame(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const auto paintViewport = [&] { list.viewport()->render(&frame); };
    // An untimed first paint, so that one-time loading does not fall on the first measured run.
    paintViewport();

    std::vector<double> activity;
    // Counted up before each use, so the runs stamp now + 1 to now + 21, each later than every
    // other conversation's time.
    qint32 stamp = qint32(now);
    for (int run = 0; run < 21; ++run) {
        // Taken from the last row afresh in each run: with the newest on top, the row then makes
        // the longest move, from bottom to top, and the next run finds another conversation there.
        PeltoCore::PeltoConvo *oldest = static_cast<PeltoCore::PeltoConvo *>(
            static_cast<ListMember *>(list.item(list.count() - 1))->object);
        oldest->lastTimestamp = ++stamp;
        QElapsedTimer timer;
        timer.start();
        delegate->updateItem(oldest);
        paintViewport();
        activity.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("activity  one new activity among 1000 conversations, re-sort and repaint: %.2f ms (aim < 5)\n",
                median(activity));

    // Nothing changes between these paints, so this is the part of the activity figure that
    // painting alone accounts for.
    std::vector<double> repaint;
    for (int run = 0; run < 51; ++run) {
        QElapsedTimer timer;
        timer.start();
        paintViewport();
        repaint.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("repaint   full viewport repaint of the conversation list: %.2f ms (aim < 8)\n", median(repaint));

    // The list is still alive here and its rows point at the conversations, so it is detached
    // before they are deleted. Conversations hold pointers to users and therefore go before them.
    delegate->detachList();
    qDeleteAll(convos);
    qDeleteAll(contacts);
    qDeleteAll(users);
    return 0;
}
