#include "app/PeltoStatus.h"

#include "app/PeltoAPICodeStrings.h"
#include "app/PeltoConfig.h"
#include "app/PeltoStatusStrings.h"

#include <QRegularExpression>

QString PeltoStatus::statusText() const
{
    PeltoStatusStrings strings;
    return strings.text(code, PeltoConfig::instance().coreContactEmail());
}

QString PeltoStatus::apiCodeText(const QString &detail) const
{
    // Built on first use, so its texts follow the translators installed by
    // then; the first caller builds it while any other waits.
    static const PeltoAPICodeStrings apiCodeStrings(PeltoConfig::instance().supportEmail());
    const QString text = apiCodeStrings.text(code);
    // A text without a place marker is returned as it is (arg() would warn).
    static const QRegularExpression marker(QStringLiteral("%\\d"));
    if (detail.isEmpty() || !text.contains(marker))
        return text;
    return text.arg(detail);
}
