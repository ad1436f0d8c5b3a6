#ifndef PELTOSTATUS_H
#define PELTOSTATUS_H

#include <QString>

// The code of the last core call or server reply of its owner (1 = success
// for core calls), with the texts shown for it.
class PeltoStatus
{
public:
    PeltoStatus(int code = 1) : code(code) {}

    // The core status text for code.
    QString statusText() const;

    // The server-code text for code; a non-empty detail replaces the text's
    // lowest-numbered place marker.
    QString apiCodeText(const QString &detail) const;

    int code;
};

#endif
