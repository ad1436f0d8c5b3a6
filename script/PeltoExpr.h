#ifndef PELTOEXPR_H
#define PELTOEXPR_H

#include "script/PeltoScriptCommand.h"

// "expr": perform mathematical expression and put result into variable.
class PeltoExpr : public PeltoScriptCommand
{
public:
    PeltoExpr();
    QString help() override;
    bool execute(QStringList words, bool lastResult) override;
};

#endif
