/*
 * Builds a one-button panel in code, without a designer form, and turns a click into a call that
 * starts or extends the page's conversation. The panel keeps no recipients or conversation of its
 * own; it asks the page at the moment of the click.
 */
#include "session/PeltoNewMessageControls.h"

#include "session/PeltoNewConvoPage.h"
#include "session/PeltoPageHost.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
// The selectors find the button by its object name, so they stop applying if the name set in the
// constructor changes.
const char *const controlsStyle =
    "QPushButton#createButton { font: 12px; padding-top: 9px; padding-bottom: 8px; padding-left: 8px;"
    " padding-right: 8px; border-radius: 0px; color: white; background: #3c3c3c; }"
    " QPushButton#createButton:hover { background: #323232; }"
    " QPushButton#createButton:pressed { background: #323232; }"
    " QPushButton#createButton:disabled { background: #dfdfdf; }";
}

PeltoNewMessageControls::PeltoNewMessageControls(PeltoPageHost *host, PeltoNewConvoPage *page)
    : PeltoNewConvoControls(page)
    , form(new Form)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PeltoNewMessageControls"));
    resize(166, 52);
    setStyleSheet(QString::fromLatin1(controlsStyle));

    // Passing this installs the layout on the widget; the inner row is created without a parent
    // and is adopted by addLayout() below.
    form->createMessageLayout = new QVBoxLayout(this);
    form->createMessageLayout->setObjectName(QStringLiteral("createMessageLayout"));
    form->createMessageLayout->setSpacing(0);
    form->createMessageLayout->setContentsMargins(17, 0, 10, 0);
    form->horizontalLayout_createButton = new QHBoxLayout();
    form->horizontalLayout_createButton->setObjectName(QStringLiteral("horizontalLayout_createButton"));
    form->horizontalLayout_createButton->setSpacing(0);
    form->createButton = new QPushButton(this);
    form->createButton->setObjectName(QStringLiteral("createButton"));
    form->createButton->setEnabled(true);
    form->createButton->setMinimumSize(140, 39);
    form->createButton->setMaximumWidth(150);
    form->createButton->setText(tr("Create &Message"));
    form->horizontalLayout_createButton->addWidget(form->createButton);
    // Takes the width beyond the button's maximum of 150, which keeps the button at the left.
    form->spacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    form->horizontalLayout_createButton->addItem(form->spacer);
    form->createMessageLayout->addLayout(form->horizontalLayout_createButton);

    // The conversation is read on each click, so a later editConvo() is respected. The page is
    // captured as a bare pointer and has to outlive this widget. Without a host a click does
    // nothing.
    connect(form->createButton, &QPushButton::clicked, this, [host, page] {
        if (host)
            host->groupconvoStart(page->editedConvo());
    }, Qt::DirectConnection);
}

PeltoNewMessageControls::~PeltoNewMessageControls()
{
    // Frees only the struct of pointers; the widgets and layouts belong to this widget's own tree.
    delete form;
}
