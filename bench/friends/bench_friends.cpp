// Figures of the friends pages with a large friends list (2,000 friends and
// 500 address-book contacts): the friends page's filter per typed character,
// and the new-conversation page's search per typed character, as the user
// types "an" and then clears it. Users are held in memory, as the cache holds
// them; the pages are real and shown offscreen.

#include "contacts/Contact.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "peltowidgets/UserDelegate.h"
#include "peltowidgets/UserMember.h"
#include "session/PeltoFriendsPage.h"
#include "session/PeltoNewConvoPage.h"
#include "session/PeltoPageHost.h"

#include "forms/ui_PeltoFriendsPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>

#include "peltowidgets/PeltoConvoGroupMgr.h"

#include <cstdio>

namespace {

const int friendCount = 2000;
const int contactCount = 500;
const int rounds = 20;

// Answers just enough for the search to run: names come from the user itself, nobody counts as
// logged in, and the actions do nothing. friendRows reads the real friends page, so page must be
// set before the rows are asked for.
class BenchHost : public PeltoPageHost
{
public:
    QString userDisplayName(PeltoCore::PeltoUser *user) override { return user->displayName(); }
    bool isLoggedInUser(const QString &) override { return false; }
    void groupconvoStart(PeltoCore::PeltoConvo *) override {}
    void sendKeyVerificationStart() override {}
    QString accountUserName() override { return QString(); }
    void showError(const QString &) override {}
    void toFriend(const QString &) override {}
    QList<UserMember *> friendRows() override { return page->allRows(); }
    PeltoFriendsPage *page = nullptr;
};

// Four of the twelve syllables contain an "a", one is "an" and none starts with "n", so about 70%
// of names match "a" and 23% match "an" (1 - (11/12)^3): the second letter really narrows the
// list.
QString randomName()
{
    static const char *const syllables[] = {"an", "bo", "ca", "de", "el", "fi", "gu", "ha", "io", "ka", "lu", "mo"};
    QString name;
    for (int i = 0; i < 3; ++i)
        name += QLatin1String(syllables[QRandomGenerator::global()->bounded(12)]);
    return name;
}

// Microseconds per call of step, over `rounds` rounds.
template <typename Step>
double perCall(Step step)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        step();
    // This is a mean, so one slow round shifts it: 20 rounds in 6,000,000 ns give 300 us.
    return double(timer.nsecsElapsed()) / 1000.0 / rounds;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    PeltoNotifyList cache;
    QList<PeltoCore::PeltoUser *> users;
    for (int i = 0; i < friendCount; ++i) {
        auto *user = new PeltoCore::PeltoUser;
        user->id = i + 1;
        // Three syllables give only 1,728 names for 2,000 friends, so the index keeps each id
        // distinct.
        user->userIdText = randomName() + QString::number(i);
        user->aliasText = i % 3 == 0 ? randomName() : QString();
        user->namesDecoded = true;
        user->imageLoaded = true;
        user->userIDHash = QStringLiteral("hash-%1").arg(i);
        users.append(user);
        cache.items.insert(user->userIDHash, user);
    }
    QList<Contact *> contacts;
    for (int i = 0; i < contactCount; ++i) {
        auto *contact = new Contact(Contact::Google);
        contact->name = randomName();
        contacts.append(contact);
    }

    PeltoFriendsPage friends;
    friends.resize(560, 700);
    friends.createUserDelegate(nullptr);
    QElapsedTimer fill;
    // Read before show() below, so the figure leaves out the page's first paint.
    fill.start();
    friends.userDelegate()->attachList(&cache);
    friends.userDelegate()->setContacts(contacts);
    const double fillMs = double(fill.nsecsElapsed()) / 1e6;
    friends.show();
    QCoreApplication::processEvents();

    QLineEdit *entry = friends.form()->newFriend;
    // Three text changes a round, hence the division by 3. Ending on empty matters: QLineEdit
    // signals textChanged only when the text differs, so the next round's "a" counts as a change
    // again.
    const double filterUs = perCall([&] {
        entry->setText(QStringLiteral("a"));
        entry->setText(QStringLiteral("an"));
        entry->clear();
    }) / 3.0;

    BenchHost host;
    host.page = &friends;
    PeltoNewConvoPage convo;
    convo.setMain(&host);
    convo.resize(640, 560);
    convo.show();
    convo.slotOnConvoAdd();
    QCoreApplication::processEvents();
    // The slot gets the text directly, so no line edit's own work is in this figure, unlike the
    // filter's.
    const double searchUs = perCall([&] {
        convo.slotToGrpMgrOnTextChanged(QStringLiteral("a"));
        convo.slotToGrpMgrOnTextChanged(QStringLiteral("an"));
        convo.slotToGrpMgrOnTextChanged(QString());
    }) / 3.0;

    std::printf("friends list of %d friends and %d contacts filled: %.1f ms\n", friendCount, contactCount, fillMs);
    std::printf("friends page filter, per typed character: %.0f us\n", filterUs);
    std::printf("new conversation search, per typed character: %.0f us\n", searchUs);

    // The pages are locals that outlive the users and contacts deleted here, so the list is
    // detached and the registry cleared first.
    friends.userDelegate()->detachList();
    UserMember::clearRegistry();
    qDeleteAll(contacts);
    qDeleteAll(users);
    return 0;
}
