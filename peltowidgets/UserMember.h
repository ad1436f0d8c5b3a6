#pragma once

// A row of the friends list: a user (bound to the user cache), an imported
// contact, or the header over one address-book source's contacts. Rows stand
// in the order new friends, favourites, other friends, then per source the
// header and its contacts. GUI thread only.

#include "peltowidgets/ListMember.h"

#include <QList>
#include <QMap>
#include <QRect>
#include <QTextLayout>

class Contact;

namespace PeltoCore {
class PeltoUser;
}

class UserMember : public ListMember
{
public:
    // A user row; hidden until the first refresh says otherwise. The row of
    // the account's own user (`ownUser`) stays hidden.
    explicit UserMember(PeltoCore::PeltoUser *user, bool ownUser = false);
    // A contact row.
    explicit UserMember(Contact *contact);
    // The header of one source (0 to 5).
    explicit UserMember(int source);
    ~UserMember() override;

    bool update(PeltoDBObject *object) override;
    void refresh(PeltoCore::PeltoUser *user);

    bool operator<(const QListWidgetItem &other) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;

    // Hidden, filtered out or blocked: no space, nothing drawn.
    bool takesNoSpace() const { return hidden || filteredOut || blocked; }
    bool isHeader() const { return !caption.isEmpty() || captionHeight != 0; }

    static void clearRegistry();
    // The session's friend rows are gone (logout): none counts as visible,
    // and the list's empty-list frame shows until a visible row comes.
    static void resetVisibleFriendCount();
    static void unregisterUser(const QString &id);

    Contact *contact = nullptr; // not owned
    QTextLayout captionLayout;
    QVector<QTextLayout::FormatRange> formats;
    int source = -1;
    QString sortKey;
    int captionHeight = 0;
    QString caption;
    QRect buttonRect;
    bool starred = false;
    bool isNew = false;
    bool blocked = false;
    bool hidden = false;
    // The account's own user: never one of its friends, whatever the user's
    // hidden flag says (it may be stored or announced clear).
    bool own = false;
    bool filteredOut = false;
    PeltoCore::PeltoUser *user = nullptr; // not owned

    // A user's ID text to its row, from the first user row to logout.
    static QMap<QString, UserMember *> registry;
    // User rows whose hidden flag is clear.
    static int visibleFriendCount;

private:
    // The ID text this row is registered under (user rows only).
    QString registryKey;
    void applyCommonSettings();
    // Equal sort keys are ordered by this: the user's row id, the contact's
    // number.
    qint64 tieKey() const;
    void paintUser(QPainter *painter, const QRect &r);
};
