#include "peltowidgets/ListMember.h"

#include <QDateTime>

std::function<qint64()> ListMember::clockSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };

ListMember::ListMember(const QString &text, int margin)
    : MenuOption(text, margin)
{
}

ListMember::~ListMember() = default;
