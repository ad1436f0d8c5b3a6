/*
 * Holds the state of one friends-list row and measures, sorts and paints it. A row is built for a
 * user, a contact or a source header, and the paint code tells them apart by caption, user and
 * contact. refresh derives text, badge, blocked state and sort key from the user; sizeHint then
 * prepares the layouts and the button rectangle that painting and the press test use. A static
 * registry finds rows by user ID, and a static count of visible friends drives the empty-list
 * frame.
 */
#include "peltowidgets/UserMember.h"

#include "app/PeltoUtil.h"
#include "contacts/Contact.h"
#include "db/PeltoUser.h"
#include "peltowidgets/PeltoDrawing.h"
#include "peltowidgets/PeltoListHost.h"
#include "peltowidgets/UserDelegate.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPainter>

// Does not own the rows; the destructor takes out its own entry.
QMap<QString, UserMember *> UserMember::registry;
int UserMember::visibleFriendCount = 0;

namespace {

constexpr qint64 newFriendSeconds = 86400;
const QColor separatorColour(233, 232, 234);

QString sourceCaption(int source)
{
    switch (source) {
    case 0:
        return QCoreApplication::translate("UserMember", "Unknown Contacts");
    case 1:
        return QCoreApplication::translate("UserMember", "Mac Addressbook");
    case 2:
        return QCoreApplication::translate("UserMember", "Partner Contacts");
    case 3:
        return QCoreApplication::translate("UserMember", "Google Contacts");
    case 4:
        return QCoreApplication::translate("UserMember", "Yahoo Contacts");
    case 5:
        return QCoreApplication::translate("UserMember", "Outlook Contacts");
    default:
        return QString();
    }
}

} // namespace

UserMember::UserMember(PeltoCore::PeltoUser *user, bool ownUser)
    : ListMember(PeltoListHost::displayNameOf(user), 20), own(ownUser)
{
    object = user;
    // Starts hidden because refresh counts changes only: a visible user's first refresh goes from
    // hidden to shown and adds one, a hidden user's adds nothing.
    hidden = true;
    // Has to run before refresh, since it resets the star and new flags that refresh sets.
    applyCommonSettings();
    refresh(user);
    if (user) {
        // The key is kept so that the destructor can find its entry without touching the user
        // object.
        registryKey = user->userId();
        registry.insert(registryKey, this);
    }
}

UserMember::UserMember(Contact *contact)
    : ListMember(contact->name, 20), contact(contact), source(contact->source)
{
    // The first character groups by source, from "9" for 0 to ">" for 5, all behind the "0" to "2"
    // of user rows. A contact "Ann" of source 3 gets "<ann".
    sortKey = QChar(57 + source) + contact->name.toLower();
    applyCommonSettings();
}

UserMember::UserMember(int source)
    : ListMember(QString(), 20), source(source)
{
    // The bare group character is a prefix of its contacts' keys, so the header sorts directly
    // above them.
    sortKey = QString(QChar(57 + source));
    caption = sourceCaption(source);
    applyCommonSettings();
}

// A deleted row leaves the registry, so that no lookup finds a freed row.
UserMember::~UserMember()
{
    auto it = registry.find(registryKey);
    // The value test protects the entry of a newer row registered under the same ID. Contact and
    // header rows have a null key and remove nothing.
    if (!registryKey.isNull() && it != registry.end() && it.value() == this)
        registry.erase(it);
}

void UserMember::applyCommonSettings()
{
    margin = 10;
    captionHeight = 0;
    starred = false;
    isNew = false;
    filteredOut = false;
    leftMargin = 44;
    rightMargin = 32;
}

void UserMember::clearRegistry()
{
    registry.clear();
}

void UserMember::resetVisibleFriendCount()
{
    // Zero visible friends means the empty-list frame has to show.
    visibleFriendCount = 0;
    if (PeltoListHost *host = PeltoListHost::host())
        host->setFriendlessVisible(true);
}

void UserMember::unregisterUser(const QString &id)
{
    registry.remove(id);
}

bool UserMember::update(PeltoDBObject *changed)
{
    // A null object refreshes nothing and just drops the cached width.
    if (changed)
        refresh(static_cast<PeltoCore::PeltoUser *>(changed));
    cachedWidth = 0;
    return false;
}

void UserMember::refresh(PeltoCore::PeltoUser *newUser)
{
    if (!newUser)
        return;
    user = newUser;
    PeltoListHost *host = PeltoListHost::host();
    const bool hide = newUser->isHidden || own;
    // Acting on a change alone keeps repeated refreshes from counting the same user twice.
    if (hidden != hide) {
        if (hidden) {
            // The old count is tested: going from 0 to 1 hides the empty-list frame, and below,
            // going from 1 to 0 shows it again.
            if (visibleFriendCount++ == 0 && host)
                host->setFriendlessVisible(false);
        } else {
            if (visibleFriendCount-- == 1 && host)
                host->setFriendlessVisible(true);
        }
        hidden = hide;
    }
    const QString name = PeltoListHost::displayNameOf(newUser);
    const QString id = PeltoListHost::idTextOf(newUser);
    // Name "Ann" with ID "AB12" gives "Ann (AB12)"; a name equal to the ID is shown once.
    QString display = name == id ? name : name + QStringLiteral(" (") + id + QStringLiteral(")");
    // With a block list (mode 0, or no host) users on the list are blocked; with an allow list the
    // test turns round and those not on it are.
    blocked = newUser->onPrivacyList != (host && host->privacyMode() != 0);
    starred = newUser->isStarred;
    // The found time was taken on the machine's clock and never meets a
    // server time: it is aged on the machine's clock too.
    isNew = ListMember::localClockSeconds() - newUser->timeFound < newFriendSeconds;
    // Clears the bold range of an earlier badge, which would otherwise stay on the text after the
    // badge has run out.
    textLayout.clearFormats();
    formats.clear();
    if (isNew) {
        QTextLayout::FormatRange bold;
        // Taken before the suffix is added: "Ann (AB12)" has 10 characters, the blank lands at 10,
        // and the bold range 11 to 14 covers "New!".
        bold.start = display.length() + 1;
        bold.length = 4;
        bold.format.setFontWeight(75);
        formats.append(bold);
        textLayout.setFormats(formats);
        display += QStringLiteral(" New!");
        // The leading digit ranks new users before starred ones ("1") and the rest ("2"); a new
        // user who is starred still gets "0".
        sortKey = QStringLiteral("0") + display.toLower();
    } else {
        sortKey = (starred ? QStringLiteral("1") : QStringLiteral("2")) + display.toLower();
    }
    // Comes last because changing the text lets a sorted list place the row again, which needs the
    // finished sort key.
    setText(display);
}

qint64 UserMember::tieKey() const
{
    // Headers have neither a user nor a contact and get 0, as does a contact whose ID is not a
    // number.
    if (user)
        return user->id;
    if (contact)
        return contact->id.toLongLong();
    return 0;
}

// A strict order by sort key, equal keys by the user's or contact's number.
bool UserMember::operator<(const QListWidgetItem &other) const
{
    const auto *o = dynamic_cast<const UserMember *>(&other);
    if (!o)
        return QListWidgetItem::operator<(other);
    // Compares character codes, not by locale, which the group characters depend on; case is
    // already gone from the names.
    const int c = sortKey.compare(o->sortKey);
    if (c != 0)
        return c < 0;
    return tieKey() < o->tieKey();
}

// Besides the size this prepares what painting needs, the caption or text layout and the button
// rectangle, so it must have run for the current width before the row is painted.
QSize UserMember::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &)
{
    QSize size;
    if (takesNoSpace()) {
        size = QSize(0, 0);
    } else if (!caption.isEmpty()) {
        QFont font = option.font;
        font.setPointSize(PeltoUtil::scaledFontSize(1.075));
        captionHeight = layoutSingleLine(font, &captionLayout, caption, cachedWidth - 2 * margin).height() +
                        2 * lineSpacing;
        size = QSize(cachedWidth, captionHeight - 1);
    } else {
        const int full = cachedWidth;
        cachedWidth = full - 24;
        // A 300-px row leaves 300 - 24 - 44 - 32 = 200 px for the text.
        layoutText(option.font, text(), &textLayout, cachedWidth - leftMargin - rightMargin);
        cachedWidth = full;
        // Both corners are included, which makes 18 x 18 px: in a 300-px row x runs from 270 to
        // 287 and y from 23 to 40.
        buttonRect = QRect(QPoint(full - margin - 20, 23), QPoint(full - margin - 3, 40));
        size = QSize(full, 60);
    }
    storeSize(size);
    return size;
}

void UserMember::paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (takesNoSpace())
        return;
    const QRect r = option.rect;
    // The line separates a row from the one above, so the first row has none.
    if (index.row() > 0) {
        const QPen pen = painter->pen();
        painter->setPen(separatorColour);
        painter->drawLine(r.topLeft(), r.topRight());
        // The painter is shared with the caller, so its pen is put back.
        painter->setPen(pen);
    }
    if (isHeader())
        painter->fillRect(r, separatorColour);
}

void UserMember::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &)
{
    if (takesNoSpace())
        return;
    const QRect r = option.rect;
    if (!caption.isEmpty()) {
        captionLayout.draw(painter, QPointF(r.x() + margin, r.y() + lineSpacing));
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (user)
        paintUser(painter, r);
    else if (contact)
        UserDelegate::addFriendIcon.paint(painter, buttonRect.translated(r.topLeft()), Qt::AlignCenter);
    painter->restore();
    // Centres the text in the 60-px row: a 20-px layout starts 20 px down. Its left edge at 62
    // clears the avatar, which ends at 20 + 35 = 55.
    textLayout.draw(painter, QPointF(r.x() + 62, r.y() + (60 - textLayout.boundingRect().height()) / 2));
}

void UserMember::paintUser(QPainter *painter, const QRect &r)
{
    const QPointF corner(r.x() + 20, r.y() + 12.5);
    QImage *picture = userPicture(user);
    // A missing picture and an empty one both fall back to the initials.
    if (picture && !picture->isNull()) {
        // Scaled to a square first, ignoring the aspect ratio, so that the crop gives a 35-px
        // circle.
        painter->drawImage(corner, circleCrop(picture->scaled(35, 35, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    } else {
        drawInitialsAvatar(painter, corner, initialsFromName(PeltoListHost::displayNameOf(user), 2), 35, false);
    }
    if (starred) {
        // The star overlaps the avatar's top left and the key its bottom left: for a row at 0, 0
        // the corner is 20, 12.5, which puts them at 18, 11 and 18, 38 after rounding.
        const QRect star(QPoint(qRound(corner.x() - 2), qRound(corner.y() - 2)),
                         MenuDelegate::imageSize(PeltoCore::PeltoUser::starImage()));
        PeltoCore::PeltoUser::starIcon().paint(painter, star, Qt::AlignCenter);
    }
    if (user->isVerified()) {
        const QRect key(QPoint(qRound(corner.x() - 2), qRound(corner.y() + 25)),
                        MenuDelegate::imageSize(user->keyStatusImage()));
        user->keyStatusIcon().paint(painter, key, Qt::AlignCenter);
    }
    // The rectangle is stored relative to the row and is moved to the row's place for drawing; the
    // image is scaled to fill it.
    painter->drawImage(buttonRect.translated(r.topLeft()), UserDelegate::addConvoImage);
}
