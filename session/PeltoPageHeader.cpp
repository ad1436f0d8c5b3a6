/*
 * Lays out a page's top row from left to right: a place for a back button, the title and a stretch
 * that pushes both to the left. The back button is optional and its clicks leave as signalBack.
 */
#include "session/PeltoPageHeader.h"

#include "peltowidgets/PeltoLabel.h"
#include "peltowidgets/PeltoToolButton.h"

#include <QHBoxLayout>
#include <QSpacerItem>

PeltoPageHeader::PeltoPageHeader(QWidget *parent)
    : QWidget(parent)
{
    outerLayout = new QHBoxLayout(this);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout = new QHBoxLayout();
    innerLayout->setSpacing(0);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    outerLayout->addLayout(innerLayout);

    title = new PeltoLabel(QString(), this, QStringLiteral("QLabel#pageHeaderLabel"));
    title->setContentsMargins(0, 19, 0, 0);
    spacer = new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum);
    backLayout = new QHBoxLayout();
    backLayout->setContentsMargins(19, 21, 0, 0);

    // Added while still empty, so a button put in later lands before the title.
    innerLayout->addLayout(backLayout);
    innerLayout->addWidget(title);
    innerLayout->addItem(spacer);
}

void PeltoPageHeader::setTitle(const QString &text)
{
    title->setTextStyled(text);
    title->adjustSize();
}

// Meant for one call per header, since each call adds another button.
void PeltoPageHeader::addBackButton(const QIcon &icon)
{
    back = new PeltoToolButton(this, QString());
    back->setIcon(icon);
    back->setContentsMargins(0, 0, 0, 0);
    // An empty place insets the title by 19; with a button the inset is 8 before it and 4 after
    // it.
    backLayout->setContentsMargins(8, 21, 0, 0);
    title->setContentsMargins(4, 19, 0, 0);
    backLayout->addWidget(back);
    connect(back, &PeltoToolButton::clicked, this, &PeltoPageHeader::signalBack);
}
