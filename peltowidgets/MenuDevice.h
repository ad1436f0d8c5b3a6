#pragma once

// A device of the account on the account page: its name with its detail, and
// "This install" or the last login below. The page sorts the list in
// descending order: this install first, then the most recent logins.
// GUI thread only.

#include "app/PeltoDevice.h"
#include "peltowidgets/MenuOption.h"

#include <QRect>

class MenuDevice : public MenuOption
{
public:
    // The row keeps its own copy of the device record (null: none): the
    // account information deletes its records at every refresh. The texts
    // come from the record's name, detail, last login and app ID.
    MenuDevice(const PeltoCore::PeltoDevice *device, const QString &name, const QString &detail, qint32 lastLogin,
               const QString &appId, bool thisDevice);
    MenuDevice(const MenuDevice &) = delete;
    MenuDevice &operator=(const MenuDevice &) = delete;

    // "..." for a 64-character text, else " (text)".
    static QString deviceSuffix(const QString &text);

    bool operator<(const QListWidgetItem &other) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) override;

    PeltoCore::PeltoDevice record;
    PeltoCore::PeltoDevice *device; // &record, or null without a record
    bool thisDevice;
    QTextLayout loginLayout;
    QRect hitRect;
    qint32 lastLogin;
    QString appId;
};
