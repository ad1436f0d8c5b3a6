/*
 * Compares one object of a widget tree with a map of expected values and fails the running Qt test
 * at the first difference. The check that takes a name finds the object and passes it to the check
 * that takes a pointer, which hands each map entry to matches. That function reads the actual
 * value, computing the special keys and taking other keys as Qt properties, then compares it in
 * the type of the expected value.
 */
#pragma once

// Checks of one object of a built form against a table row: class, parent,
// cell of its grid and properties (sizes, policies, texts, states).

#include <cxxabi.h>
#include <typeinfo>

#include <QGridLayout>
#include <QLayout>
#include <QSizePolicy>
#include <QVariantMap>
#include <QWidget>
#include <QtTest>

namespace FormCheck {

// The grid layout below root that holds item, with its cell as "row,col,rows,cols".
inline QString gridCell(QWidget *root, QObject *item)
{
    // Only a grid's direct items match, so a widget inside a box layout that sits in a grid cell
    // yields the empty string.
    for (QGridLayout *grid : root->findChildren<QGridLayout *>()) {
        for (int i = 0; i < grid->count(); ++i) {
            QLayoutItem *li = grid->itemAt(i);
            if (li->widget() == item || li->layout() == item) {
                int r, c, rs, cs;
                grid->getItemPosition(i, &r, &c, &rs, &cs);
                // An item at row 2, column 0 that spans one row and three columns gives "2,0,1,3".
                return QStringLiteral("%1,%2,%3,%4").arg(r).arg(c).arg(rs).arg(cs);
            }
        }
    }
    return QString();
}

inline QString policyText(const QSizePolicy &p)
{
    static const QMap<int, QString> names = {
        {QSizePolicy::Fixed, "Fixed"}, {QSizePolicy::Minimum, "Minimum"}, {QSizePolicy::Maximum, "Maximum"},
        {QSizePolicy::Preferred, "Preferred"}, {QSizePolicy::Expanding, "Expanding"},
        {QSizePolicy::MinimumExpanding, "MinimumExpanding"}, {QSizePolicy::Ignored, "Ignored"}};
    return names.value(p.horizontalPolicy()) + QLatin1Char('/') + names.value(p.verticalPolicy());
}

// Compares one property; "policy" is the size policy as "H/V", "cell" the
// grid cell, "parent" the parent widget's object name.
inline bool matches(QWidget *root, QObject *object, const QString &key, const QVariant &expected, QString *actualText)
{
    QVariant actual;
    if (key == QLatin1String("policy")) {
        actual = policyText(qobject_cast<QWidget *>(object)->sizePolicy());
    } else if (key == QLatin1String("cell")) {
        actual = gridCell(root, object);
    } else if (key == QLatin1String("parent")) {
        QObject *p = object->isWidgetType() ? static_cast<QWidget *>(object)->parentWidget() : object->parent();
        actual = p ? p->objectName() : QString();
    } else if (key == QLatin1String("class")) {
        // Classes without a meta-object of their own go by their C++ name.
        actual = QString::fromLatin1(object->metaObject()->className());
        int status = 0;
        // The demangled name is allocated with malloc, hence the free below; on failure it is
        // null, which free accepts.
        char *name = abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status);
        // Without Q_OBJECT the meta-object gives the nearest base's name, so a row may expect
        // either that name or the C++ one.
        if (status == 0 && actual != expected.toString())
            actual = QString::fromLatin1(name);
        free(name);
    } else if (key == QLatin1String("cursor")) {
        actual = int(static_cast<QWidget *>(object)->cursor().shape());
    } else {
        actual = object->property(key.toLatin1().constData());
        if (!actual.isValid()) {
            *actualText = QStringLiteral("<no property>");
            return false;
        }
    }
    bool same;
    // The expected value's type picks the conversion: an int 4 matches a property holding "4" or
    // an enum of value 4.
    switch (expected.userType()) {
    case QMetaType::Int: same = actual.toInt() == expected.toInt(); *actualText = QString::number(actual.toInt()); break;
    case QMetaType::Bool: same = actual.toBool() == expected.toBool(); *actualText = actual.toBool() ? "true" : "false"; break;
    case QMetaType::QSize: same = actual.toSize() == expected.toSize();
        *actualText = QStringLiteral("%1x%2").arg(actual.toSize().width()).arg(actual.toSize().height()); break;
    default: same = actual.toString() == expected.toString(); *actualText = actual.toString(); break;
    }
    return same;
}

inline void check(QWidget *root, QObject *object, const QString &name, const QVariantMap &expected)
{
    // A failed QVERIFY2 returns from this function only, so a null object never reaches matches,
    // but the caller runs on.
    QVERIFY2(object, qPrintable(QStringLiteral("no object ") + name));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QString actual;
        QVERIFY2(matches(root, object, it.key(), it.value(), &actual),
                 qPrintable(QStringLiteral("%1.%2: expected %3, got %4").arg(name, it.key(), it.value().toString(), actual)));
    }
}

inline void check(QWidget *root, const QString &name, const QVariantMap &expected)
{
    // findChild searches descendants only, so the root's own name is compared first.
    check(root, root->objectName() == name ? root : root->findChild<QObject *>(name), name, expected);
}

} // namespace FormCheck
