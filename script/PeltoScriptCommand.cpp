/*
 * Decides whether a console command may run now. The refusal is built in steps: the console state
 * against the command's mask, then the number of words, then each argument against its type
 * letter; the first reason found is returned, and an empty text means yes. Positions are checked
 * against the lists as they stand at that moment, so a command that runs later has to look its
 * items up again.
 */
#include "script/PeltoScriptCommand.h"

#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "db/PeltoNotifyList.h"
#include "script/PeltoScriptRun.h"
#include "script/PeltoScriptVariables.h"
#include "script/ScriptConsoleState.h"

#include <QMutexLocker>

namespace {

int countItems(PeltoNotifyList *list)
{
    // A missing list counts as empty, so that no position in it is accepted.
    if (!list)
        return 0;
    list->semaphore.acquire();
    const int count = list->items.size();
    list->semaphore.release();
    return count;
}

// Whether the text is an integer from 0 to count - 1.
bool isPosition(const QString &text, int count, int *position = nullptr)
{
    // toInt gives 0 for text that is no number, so without `ok` a word such as "abc" would pass as
    // position 0. With a count of 3, "2" is accepted and "3" is not.
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (position)
        *position = n;
    return ok && n >= 0 && n < count;
}

// The message at that position among the open conversation's keys.
PeltoCore::PeltoMessage *messageAt(PeltoCore::PeltoConvo *convo, int position)
{
    PeltoNotifyList *list = convo->messages();
    // The position is resolved to a key first and the item is looked up by that key, so a message
    // removed from the list in between gives null and not its neighbour.
    const QList<QString> keys = list->keys();
    if (position < 0 || position >= keys.size())
        return nullptr;
    list->semaphore.acquire();
    auto *message = static_cast<PeltoCore::PeltoMessage *>(list->items.value(keys.at(position)));
    list->semaphore.release();
    return message;
}

} // namespace

PeltoScriptCommand::PeltoScriptCommand(const QString &name, qint32 stateMask, qint32 argumentCount,
                                       const QString &argumentTypes)
    : name(name), stateMask(stateMask), argumentCount(argumentCount), argumentTypes(argumentTypes)
{
}

PeltoScriptCommand::~PeltoScriptCommand() = default;

bool PeltoScriptCommand::check(const QStringList &words)
{
    return refusal(words).isEmpty();
}

void PeltoScriptCommand::refused(const QStringList &words, const QString &reason)
{
    Q_UNUSED(words)
    scriptRun.refusal(name, reason);
}

QString PeltoScriptCommand::stateRefusal() const
{
    const ScriptConsoleState &state = scriptConsoleState;
    // The order of the tests decides which reason is reported: a command that needs an open
    // conversation says "needs a login" while logged out. Without the LoggedOut bit a command
    // needs a login; RefusedLoggedIn excludes the opposite state.
    if (state.loggedIn && (stateMask & RefusedLoggedIn))
        return QStringLiteral("not while logged in");
    if (!state.loggedIn && !(stateMask & LoggedOut))
        return QStringLiteral("needs a login");
    if ((stateMask & NeedsUserList) && !state.userList())
        return QStringLiteral("needs the user list");
    if ((stateMask & NeedsConvoList) && !state.convoList())
        return QStringLiteral("needs the conversation list");
    if ((stateMask & NeedsOpenConvo) && !state.openConvo())
        return QStringLiteral("needs an open conversation");
    if ((stateMask & NeedsConvoFind) && !state.convoFind())
        return QStringLiteral("needs a conversation find being set up");
    if ((stateMask & NeedsComposing) && !state.composing())
        return QStringLiteral("needs a message being composed");
    return QString();
}

QString PeltoScriptCommand::refusal(const QStringList &words)
{
    const QString stateReason = stateRefusal();
    // With anyArguments the state is the only condition; the type letters are not looked at.
    if (!stateReason.isEmpty() || argumentCount == anyArguments)
        return stateReason;
    // The first word is the command name and does not count as an argument.
    if (words.size() - 1 != argumentCount)
        return QStringLiteral("takes %1 argument(s), got %2").arg(argumentCount).arg(words.size() - 1);
    for (int position = 1; position <= argumentCount; ++position) {
        const QString reason = argumentRefusal(words, position);
        if (!reason.isEmpty())
            return QStringLiteral("argument %1 %2").arg(position).arg(reason);
    }
    return QString();
}

// Argument values are never echoed: they may hold expanded secrets.
QString PeltoScriptCommand::argumentRefusal(const QStringList &words, int position) const
{
    const QString &text = words.at(position);
    // Argument 1 belongs to letter 0. If there are fewer letters than arguments, the null
    // character falls into the default case and the argument is refused.
    const QChar letter = position - 1 < argumentTypes.size() ? argumentTypes.at(position - 1) : QChar();
    const ScriptConsoleState &state = scriptConsoleState;
    bool ok = false;
    switch (letter.toLatin1()) {
    case 's':
        return QString();
    case 'i':
        text.toInt(&ok, 10);
        return ok ? QString() : QStringLiteral("is not an integer");
    case 'V':
        return isVariableName(text) ? QString() : QStringLiteral("is not a variable name");
    case 'C':
        return isPosition(text, countItems(state.convoList())) ? QString()
                                                               : QStringLiteral("is no conversation position");
    case 'U':
        return isPosition(text, countItems(state.userList())) ? QString()
                                                              : QStringLiteral("is no user position");
    case 'M': {
        PeltoCore::PeltoConvo *convo = state.openConvo();
        if (!convo)
            return QStringLiteral("needs an open conversation");
        return isPosition(text, countItems(convo->messages())) ? QString()
                                                               : QStringLiteral("is no message position");
    }
    case 'A': {
        // The message's attachments are counted while no cleanup can delete it.
        QMutexLocker messagesKept(&PeltoCore::PeltoConvo::cleanupLock());
        // The attachment belongs to the nearest "M" on its left. For "MAs" the "A" is argument 2,
        // the search starts at letter 0 and finds the "M" there, and its value is words.at(1).
        // Argument 1 has nothing on its left and is kept out, because a start of -1 would make
        // lastIndexOf search from the end.
        const int m = position < 2 ? -1 : argumentTypes.lastIndexOf(QLatin1Char('M'), position - 2);
        PeltoCore::PeltoConvo *convo = state.openConvo();
        PeltoCore::PeltoMessage *message =
            (m < 0 || !convo) ? nullptr : messageAt(convo, words.at(m + 1).toInt());
        if (!message)
            return QStringLiteral("has no message to choose from");
        return isPosition(text, message->attachments().size()) ? QString()
                                                               : QStringLiteral("is no attachment position");
    }
    default:
        return QStringLiteral("is of an unknown kind");
    }
}
