#pragma once

#include "session/PeltoSessionPage.h"

class Ui_PeltoPrivacySupportPage;

// The privacy and support page: the product's web pages (opened in the
// system browser), a mail to support in the user's mail program, the
// support conversation inside the program and the version.
// Built from the designer form PeltoPrivacySupportPage in the page's content frame.
//
// GUI thread only.
class PeltoPrivacySupportPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    // The message link of the support conversation.
    static const char *const supportConversationLink;

    explicit PeltoPrivacySupportPage(QWidget *parent = nullptr);
    ~PeltoPrivacySupportPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoPrivacySupportPage *form() const { return ui; }

    // The address of the mail button, which shows it.
    void setSupportEmail(const QString &address);
    QString supportEmail() const { return supportAddress; }

signals:
    void signalBack();
    // A message link to open.
    void peltoMsg(QString link);

private:
    void openWebPage(const QString &path);
    void openSupportMail();

    Ui_PeltoPrivacySupportPage *ui;
    QString supportAddress;
};
