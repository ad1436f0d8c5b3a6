#pragma once

#include <QGridLayout>
#include <QList>
#include <QPointer>
#include <QString>

#include <QLineEdit>
class PeltoConvoGroupWidget;

// The recipients of a new conversation, as chips in a grid of `columns`
// cells per row, followed by a search line that spans the rest of its row.
// Backspace on the empty search line removes the last chip once armed (right
// after a chip was added, after Escape, or after a first Backspace); Escape
// removes every chip. The manager is the parent widget's layout and filters
// its events; the chips and the line are children of that widget.
//
// GUI thread only.
class PeltoConvoGroupMgr : public QGridLayout
{
    Q_OBJECT

public:
    PeltoConvoGroupMgr(QWidget *parent, int maxMembers, int columns);
    ~PeltoConvoGroupMgr() override;

    // False, changing nothing, when the maximum is reached.
    bool addMember(const QString &name, const QString &id);
    bool contains(const QString &id) const;
    void reset(bool full);
    void clear();
    void setSignalsBlocked(bool blocked);
    bool removeMember(PeltoConvoGroupWidget *chip);
    bool removeLastMember();

    int memberCount() const { return members; }
    QList<PeltoConvoGroupWidget *> chips() const { return chipList; }
    QLineEdit *inputLine() const { return input; }
    bool isBackspaceArmed() const { return backspaceArmed; }

    static const int chipWidth = 84;
    static const int chipHeight = 34;

signals:
    void signalEscapePressed();
    void signalReturnPressed();
    void signalTextChanged(const QString &text);
    void signalMemberRemoved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeChip(PeltoConvoGroupWidget *chip);
    void createInputLine();
    void layOutAgain();

    QPointer<QLineEdit> input;
    QList<PeltoConvoGroupWidget *> chipList;
    int maximumMembers;
    int columnCount;
    QString placeholder;
    int members = 0;
    int currentRow = 0;
    int currentColumn = 0;
    int inputRow = 0;
    int inputColumn = 0;
    bool backspaceArmed = true;
};
