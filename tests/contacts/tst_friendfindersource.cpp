// The friend finder's contact source: switched on the GUI thread (a login
// installs the import's list) while a running finder reads it.

#include "contacts/PeltoImportedContacts.h"
#include "services/PeltoFriendFinderService.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

QList<PeltoCore::PeltoContactIds> someContacts(int count)
{
    QList<PeltoCore::PeltoContactIds> contacts;
    for (int i = 0; i < count; ++i) {
        PeltoCore::PeltoContactIds contact;
        contact.id = QString::number(i);
        contact.name = QStringLiteral("Contact %1").arg(i);
        contact.emails.append(QStringLiteral("contact%1@mail.example").arg(i));
        contacts.append(contact);
    }
    return contacts;
}

} // namespace

class TestFriendFinderSource : public QObject
{
    Q_OBJECT

private slots:
    void switchedWhileAFinderReads();
};

void TestFriendFinderSource::switchedWhileAFinderReads()
{
    constexpr int switches = 3000;
    // The length of a reply tells which source gave it: 1 and 3 come from these lists, 2 from the
    // imported list filled below.
    const QList<PeltoCore::PeltoContactIds> one = someContacts(1);
    const QList<PeltoCore::PeltoContactIds> three = someContacts(3);
    auto *imported = new Contact(Contact::Google);
    imported->name = QStringLiteral("Ann");
    imported->emails = QStringList{QStringLiteral("ann@mail.example")};
    importedContacts.append(imported);
    auto *second = new Contact(Contact::Google);
    second->name = QStringLiteral("Bo");
    second->emails = QStringList{QStringLiteral("bo@mail.example")};
    googleContactResults.append(second);
    moveContactResults(googleContactResults);

    // The lambda holds its own copy of the list, so the finder's thread never reads a local of
    // this function.
    PeltoFriendFinderService::contactSource = [one] { return one; };
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    // The thread just counts odd sizes. The verdict is left to the main thread, because a failing
    // QCOMPARE in here would return from the lambda alone.
    std::thread finder([&] {
        while (!done.load()) {
            const int size = PeltoFriendFinderService::contactSource().size();
            wrong += size == 1 || size == 2 || size == 3 ? 0 : 1;
            ++reads;
        }
    });
    // Switching starts after the first read, so that both threads are surely at work together.
    while (reads.load() == 0)
        std::this_thread::yield();
    // Switched until the finder has read many times meanwhile.
    for (int i = 0; i < switches || reads.load() < switches; ++i) {
        // The three sources take turns: i = 0 installs three contacts, i = 1 the imported list, i
        // = 2 one contact, i = 3 three again.
        switch (i % 3) {
        case 0:
            PeltoFriendFinderService::contactSource = [three] { return three; };
            break;
        case 1:
            installFriendFinderContactSource();
            break;
        default:
            PeltoFriendFinderService::contactSource = [one] { return one; };
            break;
        }
    }
    done = true;
    // The join precedes the check, since a failing QCOMPARE returns at once and destroying a
    // joinable std::thread ends the program.
    finder.join();
    QCOMPARE(wrong.load(), 0);

    // Where the loop stopped depends on timing, so the imported source is installed again before
    // its two records are expected.
    installFriendFinderContactSource();
    QCOMPARE(PeltoFriendFinderService::contactSource().size(), 2);
    clearImportedContacts();
    QVERIFY(PeltoFriendFinderService::contactSource().isEmpty());
}

QTEST_GUILESS_MAIN(TestFriendFinderSource)
#include "tst_friendfindersource.moc"
