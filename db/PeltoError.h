#ifndef PELTOERROR_H
#define PELTOERROR_H

#include <QByteArray>
#include <QSqlRecord>
#include <QString>

#include "db/PeltoDBObject.h"

class QSqlRelationalTableModel;

namespace PeltoCore {

class PeltoMessage;
class PeltoUser;

// One row of "Pelto_Error": a failure attached to a message. The text is kept
// only encrypted with the logged-in session; errors are written once, when new.
//
// Threads: each object stays on the thread that made it: a writer's (the
// send's request thread, an opening's) lives on its stack; the loaded ones a
// message lists belong to the GUI thread (the message's errorList), the
// console's to the console thread. Only the table is shared: saves and
// deletes take databaseSemaphore.
class PeltoError : public PeltoDBObject
{
public:
    PeltoError();
    // Loads the row with that id under the database semaphore; -1 loads
    // nothing. The message is kept only when the row was found.
    PeltoError(int rowId, PeltoMessage *message);
    // A new error for the message with that row id, saved at once.
    PeltoError(int code, const QString &text, int msgRowId);
    ~PeltoError() override;

    bool save() override;
    void emptyOperation() override;

    // Fills the error and saves it; the message's row id becomes msgRef.
    void setAndSave(int code, const QString &text, PeltoMessage *message, PeltoUser *user);

    void setText(const QString &text);
    // The plain text; a text that does not decrypt reads as a fixed message.
    QString text();

    void remove();
    static void removeByMsgRef(int msgRef);

    static QSqlRelationalTableModel *tableModel();
    static QSqlRecord newRecord();

    QByteArray stringSec;
    qint32 code = 0;
    PeltoUser *user = nullptr;       // not owned: users belong to the user cache
    PeltoMessage *message = nullptr; // not owned
    qint32 msgRef = -1;

private:
    QString plainText;
};

} // namespace PeltoCore

#endif
