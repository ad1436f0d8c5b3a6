#pragma once
// Answers the next message box that opens: records its title and text, then
// clicks the button with the given text (or closes the box when the text is
// empty). The answer runs from inside the box's own wait. Header only; the
// test links pelto_widgets. GUI thread only.

#include "peltowidgets/peltoMessageBox.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <QTimer>

#include <memory>

struct SeenBox
{
    bool shown = false;
    QString title;
    QString text;
    QStringList buttons;
};

// The pollers still waiting; stopAnswering() ends them (call it in cleanup()
// so that a poller of one test never answers the next test's box).
inline QObject &answerers()
{
    static QObject parent;
    return parent;
}

inline void stopAnswering()
{
    qDeleteAll(answerers().children());
}

inline peltoMessageBox *openBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<peltoMessageBox *>(w);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

inline void answerBox(peltoMessageBox *box, const QString &button, SeenBox *seen)
{
    seen->shown = true;
    seen->title = box->titleLabel.text();
    seen->text = box->textLabel.text();
    QPushButton *target = nullptr;
    for (QPushButton *b : box->findChildren<QPushButton *>()) {
        seen->buttons.append(b->text());
        if (b->text() == button)
            target = b;
    }
    if (target)
        target->click();
    else
        box->close();
}

// Answers the boxes that open one after another, one button text each (an
// empty text closes the box). Polls from the event loop, which runs inside
// each box's wait, for up to two seconds per box.
inline std::shared_ptr<QList<SeenBox>> answerBoxes(const QStringList &buttons,
                                                   std::function<void(peltoMessageBox *)> fill = {},
                                                   int patienceMs = 2000)
{
    auto seen = std::make_shared<QList<SeenBox>>();
    auto *poll = new QTimer(&answerers());
    auto tries = std::make_shared<int>(0);
    auto last = std::make_shared<QPointer<peltoMessageBox>>();
    QObject::connect(poll, &QTimer::timeout, [=] {
        peltoMessageBox *box = openBox();
        if (!box || box == last->data()) {
            if (++*tries >= patienceMs / 5) {
                poll->stop();
                poll->deleteLater();
            }
            return;
        }
        *tries = 0;
        *last = box;
        if (fill)
            fill(box);
        SeenBox one;
        answerBox(box, buttons.value(seen->size()), &one);
        seen->append(one);
        if (seen->size() >= buttons.size()) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(5);
    return seen;
}

inline std::shared_ptr<QList<SeenBox>> answerNextBox(const QString &button, int patienceMs = 2000)
{
    return answerBoxes({button}, {}, patienceMs);
}
