// Message list figures, offscreen, with messages held in memory (opened and
// decoded, as the list sees them after opening), in a 400 x 700 list:
//   bind      10,000 one-line messages bound with attachList, laid out and
//             walked to the last row
//   scroll    one scrolled frame: scroll by a page and repaint the viewport
//   tick      one countdown tick: invalidateVisibleRows and a repaint, for
//             10,000 and for 100 messages (the two should be close)
//   memory    resident memory per row after binding, in KiB
// Each time figure is the median of several runs, in milliseconds.
// Targets: the tick with 10,000 rows at most 1.5x the tick with 100 (the
// floor, measured in the same run); at most 3 KiB per row.
// Usage: QT_QPA_PLATFORM=offscreen bench_messages (or under X)
#include "db/PeltoInbox.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"
#include "peltowidgets/ListMember.h"
#include "peltowidgets/MessageDelegate.h"
#include "peltowidgets/MessageMember.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 now = 1710072000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * sysconf(_SC_PAGESIZE) / 1024.0 : 0;
}

void fill(PeltoNotifyList &cache, int count, PeltoCore::PeltoUser *sender)
{
    for (int i = 0; i < count; ++i) {
        PeltoCore::PeltoMessage *message;
        if (i % 3 == 2) {
            auto *outbox = new PeltoCore::PeltoOutbox;
            outbox->setIds(QStringLiteral("srv%1").arg(i), QStringLiteral("obs%1").arg(i));
            message = outbox;
        } else {
            auto *inbox = new PeltoCore::PeltoInbox;
            inbox->setIds(QStringLiteral("srv%1").arg(i), QString());
            inbox->senderUser = sender;
            inbox->destructTimeCache = qint32(now + 86400);
            message = inbox;
        }
        message->id = i + 1;
        message->type = QStringLiteral("10");
        message->timestamp = qint32(now - 86400 * 3 + i * 20);
        message->setDecoded(QStringLiteral("Message number %1, one line.").arg(i), {}, true);
        cache.items.insert(message->serverMsgId(), message);
    }
}

struct Bound
{
    Bound(PeltoNotifyList &cache)
    {
        list.resize(400, 700);
        list.show();
        delegate = new MessageDelegate(&list);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        delegate->attachList(&cache);
        list.sortItems();
        list.doItemsLayout();
        list.scrollToBottom();
        list.viewport()->repaint();
        bindMs = timer.nsecsElapsed() / 1e6;
    }
    ~Bound() { delegate->detachList(); }

    double tick()
    {
        QElapsedTimer timer;
        timer.start();
        delegate->invalidateVisibleRows();
        list.viewport()->repaint();
        return timer.nsecsElapsed() / 1e6;
    }

    QListWidget list;
    MessageDelegate *delegate;
    double bindMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ListMember::clockSeconds = [] { return now; };
    auto *sender = new PeltoCore::PeltoUser;
    sender->userIdText = QStringLiteral("sender01");
    sender->aliasText = QStringLiteral("Sandra Sender");
    sender->namesDecoded = true;
    sender->imageLoaded = true;

    PeltoNotifyList small;
    fill(small, 100, sender);
    PeltoNotifyList big;
    fill(big, 10000, sender);

    // The first window shown loads the display's one-time parts (under X the
    // GL integration, some tens of MB); they are no row's cost.
    {
        QListWidget warm;
        warm.resize(400, 700);
        warm.show();
        QCoreApplication::processEvents();
        warm.viewport()->repaint();
    }
    QCoreApplication::processEvents();

    const double before = residentKiB();
    Bound bound(big);
    const double perRow = (residentKiB() - before) / 10000.0;
    std::printf("bind      10000 messages: %.1f ms (aim < 1000)\n", bound.bindMs);

    std::vector<double> frames;
    QScrollBar *bar = bound.list.verticalScrollBar();
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(bar->value() - bar->pageStep());
        bound.list.viewport()->repaint();
        frames.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("scroll    one frame: %.2f ms (aim < 8)\n", median(frames));

    std::vector<double> bigTicks;
    for (int i = 0; i < 30; ++i)
        bigTicks.push_back(bound.tick());
    Bound few(small);
    std::vector<double> smallTicks;
    for (int i = 0; i < 30; ++i)
        smallTicks.push_back(few.tick());
    const double bigTick = median(bigTicks);
    const double smallTick = median(smallTicks);
    const double tickRatio = bigTick / smallTick;
    std::printf("tick      10000 messages: %.2f ms, 100 messages: %.2f ms (aim < 4); ratio %.2fx (target <= 1.5x): %s\n",
                bigTick, smallTick, tickRatio, tickRatio <= 1.5 ? "met" : "NOT MET");
    std::printf("memory    per row: %.2f KiB (target <= 3): %s\n", perRow, perRow <= 3.0 ? "met" : "NOT MET");
    return 0;
}
