/*
 * Lays out the frame that the session pages share: an outer layout on the page, an inner one
 * inside it, and in that the header frame above the content frame. A derived constructor runs
 * after this one and can therefore use header() and contentFrame straight away.
 */
#include "session/PeltoSessionPage.h"

#include "session/PeltoPageHeader.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

PeltoSessionPage::PeltoSessionPage(QWidget *parent)
    : QWidget(parent)
    , frame(new Frame)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PeltoSessionPage"));
    resize(400, 300);

    frame->verticalLayout_3 = new QVBoxLayout(this);
    frame->verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    frame->verticalLayout_3->setSpacing(0);
    frame->verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    // Has no parent yet; addLayout() below hands it to the outer layout.
    frame->verticalLayout_2 = new QVBoxLayout();
    frame->verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    frame->verticalLayout_2->setSpacing(0);

    frame->hdrFrame = new QFrame(this);
    frame->hdrFrame->setObjectName(QStringLiteral("hdrFrame"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(frame->hdrFrame->sizePolicy().hasHeightForWidth());
    frame->hdrFrame->setSizePolicy(policy);
    // Caps the header at 58 pixels, so extra height on a tall page goes to the content frame.
    frame->hdrFrame->setMaximumSize(QSize(16777215, 58));
    frame->horizontalLayout = new QHBoxLayout(frame->hdrFrame);
    frame->horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    frame->horizontalLayout->setContentsMargins(0, 0, 0, 0);
    frame->hdrWidget = new PeltoPageHeader(frame->hdrFrame);
    frame->hdrWidget->setObjectName(QStringLiteral("hdrWidget"));
    frame->horizontalLayout->addWidget(frame->hdrWidget);
    frame->verticalLayout_2->addWidget(frame->hdrFrame);

    frame->contentFrame = new QFrame(this);
    frame->contentFrame->setObjectName(QStringLiteral("contentFrame"));
    frame->contentFrame->setFrameShape(QFrame::NoFrame);
    frame->contentFrame->setFrameShadow(QFrame::Raised);
    frame->contentFrame->setLineWidth(0);
    frame->verticalLayout_2->addWidget(frame->contentFrame);
    frame->verticalLayout_3->addLayout(frame->verticalLayout_2);
    // Set before any derived constructor runs, because those build their forms into it.
    contentFrame = frame->contentFrame;

    setWindowTitle(QCoreApplication::translate("PeltoSessionPage", "Form"));
    QMetaObject::connectSlotsByName(this);
}

PeltoSessionPage::~PeltoSessionPage()
{
    // Holds pointers only; the widgets and layouts belong to the page and go with it.
    delete frame;
}

PeltoPageHeader *PeltoSessionPage::header() const
{
    return frame->hdrWidget;
}
