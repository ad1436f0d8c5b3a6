#pragma once

// A row of the conversation list: the last user's avatar and name, an
// optional group line, "+ n" further members, the time of the last activity
// and the unread count; newest activity first. Keeps the compose draft of its
// conversation. GUI thread only.

#include "peltowidgets/ListMember.h"

#include <QDateTime>
#include <QTextLayout>

namespace PeltoCore {
class PeltoConvo;
class PeltoUser;
} // namespace PeltoCore

class ConvoMember : public ListMember
{
public:
    explicit ConvoMember(PeltoCore::PeltoConvo *convo);
    ~ConvoMember() override;

    bool update(PeltoDBObject *object) override;
    void refresh(PeltoCore::PeltoConvo *convo);
    void saveDraft(const QString &text, int destructTime);

    // "Today, " or "Yesterday, " with the lower-cased short time, else the
    // short date-time, of `time` as seen at `now`.
    static QString timeTextFor(const QDateTime &time, const QDateTime &now);

    bool operator<(const QListWidgetItem &other) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;

    QString title;
    QString timeText;
    QString groupTag;
    PeltoCore::PeltoUser *lastUser = nullptr; // not owned
    qint32 lastTimestamp = 0;
    qint32 unread = 0;
    quint32 memberCount = 0;
    qint32 convoId = -1;
    bool hovered = false;
    QTextLayout groupLayout;
    QTextLayout titleLayout;
    QTextLayout countLayout;
    QTextLayout timeLayout;
    QString draftText;
    qint32 draftDestructTime = -1;
    int groupHeight = 0;
    int titleAdvance = 0;

private:
    bool highlightedRow(const QModelIndex &index) const;
    void paintAvatar(QPainter *painter, const QRect &r, bool highlighted);
};
