// PeltoRequestHandler: Posting, listing, downloading and acknowledging messages.

#include "server/PeltoRequestHandler.h"

#include "PeltoWire.h"
#include "server/PeltoRequestCall.h"
#include "server/PeltoRequestFields.h"
#include "server/PeltoServerStore.h"
#include "server/PeltoSqlStatement.h"
#include "server/PeltoWireCrypto.h"

#include <algorithm>
#include <set>
#include <vector>

using namespace PeltoRequestFields;

// Runs in three stages: answer a repeat from post_ids, check every recipient, then write the
// message row, its queue entries, its per-account rows and finally the pid. All recipients are
// checked before the first insert, so a single refused one means nothing is written for any of
// them.
std::string PeltoRequestHandler::post(Call &call)
{
    const Json &b = call.body;
    const std::string g = text(b, "g");
    const std::string type = text(b, "type");
    const int64_t ttl = integer(b, "ttl");
    const Json &to = array(b, "to");
    // The sender's own identifier of this post: a repeat (a retry after a
    // lost reply) gets the first reply and stores nothing.
    const std::string pid = text(b, "pid", 64);
    if (pid.size() < 16 || !isServerMessageId(pid))
        refuse(PeltoWire::Code::ValidationError, "pid");
    {
        // The LEFT JOIN keeps the post_ids row even when ack has already deleted the message. The
        // column t is NOT NULL, so a null here can only mean that the message row is gone, and the
        // reply then carries just the sid.
        PeltoSqlStatement first(store.handle(),
                                "SELECT p.sid, m.t, m.ms FROM post_ids p LEFT JOIN messages m ON m.sid = p.sid "
                                "WHERE p.from_app = ? AND p.pid = ?");
        first.bind(1, call.dev).bind(2, pid);
        if (first.next()) {
            // The first reply again, with the stamp the message was queued
            // with while the message is still kept.
            if (first.isNull(1))
                return ok({{"sid", first.text(0)}});
            return ok({{"sid", first.text(0)}, {"t", first.int64(1)}, {"ms", first.int64(2)}});
        }
    }
    // These checks come after the lookup of the pid, so a repeat still gets its first reply even
    // if a recipient has become inactive in the meantime.
    checkMessageBlob(call.request, b);
    if (ttl < 0 || to.empty())
        refuse(PeltoWire::Code::ValidationError, "message");

    std::vector<std::string> devices;
    // Starting with the sender's own account gives it a message_accounts row too, which openAck
    // needs, even when none of its devices is in the list.
    std::set<std::string> accounts{call.uh};
    for (const Json &item : to) {
        if (!item.is_string() || !PeltoWireCrypto::isAppId(item.get<std::string>()))
            refuse(PeltoWire::Code::ValidationError, "to");
        const std::string appId = item.get<std::string>();
        // A device named twice is taken once. The queue's primary key is (app_id, message), so a
        // second entry would make the plain INSERT further down fail.
        if (std::find(devices.begin(), devices.end(), appId) != devices.end())
            continue;
        PeltoSqlStatement q(store.handle(),
                            "SELECT d.uh FROM devices d JOIN accounts a ON a.uh = d.uh "
                            "WHERE d.app_id = ? AND d.active = 1 AND a.state = 0");
        q.bind(1, appId);
        if (!q.next())
            refuse(PeltoWire::Code::NotActiveUser, "recipient");
        const std::string uh = q.text(0);
        // The recipient's account is the target and the sender is the requester. Devices of the
        // sender's own account pass, because privacyRefusal accepts equal hashes.
        const int privacy = privacyRefusal(uh, call.uh);
        if (privacy != PeltoWire::Code::Ok)
            refuse(privacy, "recipient");
        devices.push_back(appId);
        accounts.insert(uh);
    }

    // Twelve random bytes in hex after the "m" make a sid of 25 characters.
    const std::string sid = "m" + PeltoWireCrypto::toHex(PeltoWireCrypto::randomBytes(12));
    PeltoSqlStatement insert(store.handle(),
                             "INSERT INTO messages (sid, from_uh, from_app, g, type, ttl, t, ms, size, body) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The ms column holds only the part below a full second: a nowMs of 5123 is stored as 123.
    must(insert.bind(1, sid).bind(2, call.uh).bind(3, call.dev).bind(4, g).bind(5, type).bind(6, ttl).bind(7, call.now)
             .bind(8, call.nowMs % 1000).bind(9, static_cast<int64_t>(call.request.blob.size()))
             .bindBlob(10, call.request.blob).exec());
    int64_t id = 0;
    {
        // Queue entries refer to the integer id that SQLite assigned on insert, not to the sid, so
        // the id is read back here.
        PeltoSqlStatement q(store.handle(), "SELECT id FROM messages WHERE sid = ?");
        q.bind(1, sid);
        must(q.next());
        id = q.int64(0);
    }
    // The message row has to exist first, since queue.message is a foreign key and the store
    // switches foreign keys on.
    for (const std::string &appId : devices) {
        PeltoSqlStatement queue(store.handle(), "INSERT INTO queue (app_id, message) VALUES (?, ?)");
        must(queue.bind(1, appId).bind(2, id).exec());
    }
    // These rows are tied to the sid without a foreign key, so they outlast the message: openAck
    // still finds them after the last device has acknowledged it.
    for (const std::string &uh : accounts) {
        PeltoSqlStatement state(store.handle(), "INSERT OR IGNORE INTO message_accounts (sid, uh) VALUES (?, ?)");
        must(state.bind(1, sid).bind(2, uh).exec());
    }
    // Drops expired pids of all senders, not just this one. A pid is therefore remembered for
    // postIdMemorySeconds at least; once its row is gone, the same pid counts as a new post.
    PeltoSqlStatement forget(store.handle(), "DELETE FROM post_ids WHERE created < ?");
    must(forget.bind(1, call.now - postIdMemorySeconds).exec());
    PeltoSqlStatement remember(store.handle(),
                               "INSERT INTO post_ids (from_app, pid, sid, created) VALUES (?, ?, ?, ?)");
    must(remember.bind(1, call.dev).bind(2, pid).bind(3, sid).bind(4, call.now).exec());
    // The sender's list places the message where every recipient's does.
    return ok({{"sid", sid}, {"t", call.now}, {"ms", call.nowMs % 1000}});
}

// Lists what is queued for the calling device, oldest first, without bodies. Nothing leaves the
// queue here, so the same entries come back on each check until ack removes them, and entries
// beyond maxMessagesPerCheck only show up once earlier ones are acknowledged.
std::string PeltoRequestHandler::check(Call &call)
{
    PeltoSqlStatement q(store.handle(),
                        "SELECT m.sid, m.from_uh, m.from_app, m.g, m.type, m.t, m.ms, m.ttl, m.size "
                        "FROM queue q JOIN messages m ON m.id = q.message WHERE q.app_id = ? ORDER BY m.id LIMIT ?");
    q.bind(1, call.dev).bind(2, static_cast<int64_t>(maxMessagesPerCheck));
    Json messages = Json::array();
    while (q.next()) {
        messages.push_back({{"sid", q.text(0)},
                            {"from", q.text(1)},
                            {"fromApp", q.text(2)},
                            {"g", q.text(3)},
                            {"type", q.text(4)},
                            {"t", q.int64(5)},
                            {"ms", q.int64(6)},
                            {"ttl", q.int64(7)},
                            {"size", q.int64(8)}});
    }
    return ok({{"now", call.now},
               {"keyReplenish", unusedKeyCount(call.dev) < keyReplenishBelow ? 1 : 0},
               {"msgs", messages}});
}

// Keeps one destruct value per message and account, where 0 means none is set. Reports of 500, 700
// and 300 in turn leave 500, 500 and 300. A report of 0 changes nothing and just reads the held
// value, so each device learns the one that counts.
std::string PeltoRequestHandler::openAck(Call &call)
{
    const std::string sid = sidField(call.body, "sid");
    const int64_t destruct = integer(call.body, "destruct");
    if (destruct < 0)
        refuse(PeltoWire::Code::ValidationError, "destruct");
    // Only accounts that post registered for this sid have a row; for others the message counts as
    // gone.
    PeltoSqlStatement q(store.handle(), "SELECT destruct FROM message_accounts WHERE sid = ? AND uh = ?");
    q.bind(1, sid).bind(2, call.uh);
    if (!q.next())
        return refusal(call.request.endpoint, PeltoWire::Code::Empty);
    int64_t held = q.int64(0);
    // The earliest destruction any device of the account reported wins.
    if (destruct > 0 && (held == 0 || destruct < held)) {
        held = destruct;
        PeltoSqlStatement update(store.handle(), "UPDATE message_accounts SET destruct = ? WHERE sid = ? AND uh = ?");
        must(update.bind(1, held).bind(2, sid).bind(3, call.uh).exec());
    }
    return ok({{"destruct", held}});
}

// Returns the stored body itself instead of a JSON reply. The message stays queued, so a download
// that breaks off can be repeated until the device calls ack.
std::string PeltoRequestHandler::download(Call &call)
{
    const std::string sid = sidField(call.body, "sid");
    // Going through the queue limits a device to messages waiting for it; knowing a sid is not
    // enough.
    PeltoSqlStatement q(store.handle(),
                        "SELECT m.body FROM queue q JOIN messages m ON m.id = q.message WHERE q.app_id = ? AND m.sid = ?");
    q.bind(1, call.dev).bind(2, sid);
    if (!q.next())
        return refusal(call.request.endpoint, PeltoWire::Code::Empty);
    return q.text(0);
}

std::string PeltoRequestHandler::ack(Call &call)
{
    for (const Json &item : array(call.body, "sids")) {
        if (!item.is_string() || !isServerMessageId(item.get<std::string>()))
            refuse(PeltoWire::Code::ValidationError, "sids");
        // For an unknown sid the subquery yields NULL, which equals no row, so nothing is deleted.
        PeltoSqlStatement drop(store.handle(),
                               "DELETE FROM queue WHERE app_id = ? AND message = (SELECT id FROM messages WHERE sid = ?)");
        must(drop.bind(1, call.dev).bind(2, item.get<std::string>()).exec());
        // The body is shared by all recipients and goes with the last queue entry. This must
        // follow the delete above, or the device's own entry would still keep the message alive.
        PeltoSqlStatement orphan(store.handle(),
                                 "DELETE FROM messages WHERE sid = ? AND NOT EXISTS "
                                 "(SELECT 1 FROM queue WHERE queue.message = messages.id)");
        must(orphan.bind(1, item.get<std::string>()).exec());
    }
    return ok();
}
