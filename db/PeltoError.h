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

    // Fills the error and saves it. Takes the message's row id at once, so any
    // stored object type that carries an id can be passed as the message.
    template <class Message>
    void setAndSave(int code, const QString &text, Message *message, PeltoUser *user)
    {
        setAndSaveWithRow(code, text, message, message ? static_cast<const PeltoDBObject *>(message)->id : -1,
                          user);
    }
    void setAndSave(int code, const QString &text, std::nullptr_t, PeltoUser *user)
    {
        setAndSaveWithRow(code, text, nullptr, -1, user);
    }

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
    void setAndSaveWithRow(int code, const QString &text, PeltoMessage *message, int messageRow,
                           PeltoUser *user);

    QString plainText;
};

} // namespace PeltoCore

#endif
