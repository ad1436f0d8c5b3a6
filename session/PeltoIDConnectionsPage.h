#pragma once

#include "app/PeltoLinkedId.h"
#include "session/PeltoSessionPage.h"

#include <QList>

class PeltoAccountInfo;
class QLineEdit;
class QListWidget;
class QWidget;
class Ui_PeltoIDConnectionsPage;

// The ID connections page: the phone numbers and e-mail addresses linked to
// the account, at most three of each. The page only shows them and hands on
// what the user types or clicks; the session screen links and unlinks, then
// re-enables or clears the entries and refills the lists.
// Built from the designer form PeltoIDConnectionsPage in the page's content frame.
//
// GUI thread only.
class PeltoIDConnectionsPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    // What hasConnection() looks in.
    enum Kind { Phone = 0, Email = 1 };

    explicit PeltoIDConnectionsPage(QWidget *parent = nullptr);
    ~PeltoIDConnectionsPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoIDConnectionsPage *form() const { return ui; }

    // Rebuilds both lists from copies of the account's six slots (a request
    // may replace the slots meanwhile); null empties them.
    void setConnections(PeltoAccountInfo *info);
    void clearPhoneInput();
    void clearEmailInput();
    // Enables the entry again and gives it the keyboard focus.
    void enablePhoneInput();
    void enableEmailInput();
    // Whether a row of the kind's list shows the text, ignoring letter case.
    bool hasConnection(const QString &text, int kind) const;

    void pageLeft() override;
    void resetPage() override;

public slots:
    void startPhoneAdd();
    void startEmailAdd();

signals:
    void signalBack();
    void signalPhoneAdd(QString phone);
    void signalEmailAdd(QString email);
    // The shown text of a clicked row: a request to unlink it.
    void signalPhoneClicked(QString phone);
    void signalEmailClicked(QString email);

private:
    // Disables the entry, trims its text in place and returns it.
    static QString takeEntry(QLineEdit *edit);
    static void enableEntry(QLineEdit *edit);
    // Refills the list's rows from ids, which it keeps in *shown: the rows
    // keep pointers to the records they show.
    void fillList(QListWidget *list, QWidget *addRow, const QList<PeltoLinkedId> &ids, QList<PeltoLinkedId> *shown,
                  bool phone);

    Ui_PeltoIDConnectionsPage *ui;
    QList<PeltoLinkedId> phonesShown;
    QList<PeltoLinkedId> emailsShown;
};
