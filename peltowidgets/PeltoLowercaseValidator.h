#pragma once

#include <QValidator>

// Accepts every input and turns it to lower case, typed or pasted.
// GUI thread only, like the line edit it serves.
class PeltoLowercaseValidator : public QValidator
{
    Q_OBJECT

public:
    explicit PeltoLowercaseValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
};
