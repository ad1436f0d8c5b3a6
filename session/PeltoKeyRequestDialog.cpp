/*
 * Builds the texts of a key verification exchange and runs its two modal boxes. The callers get
 * plain strings or a button number back and do the sending or copying themselves. Nothing is kept
 * between calls, so the functions can be called in any order.
 */
#include "session/PeltoKeyRequestDialog.h"

#include "peltowidgets/peltoMessageBox.h"

#include <QCoreApplication>

namespace {
// Context and source text together select the translation, so changing either one loses the
// existing translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("ScrSession", text);
}

// Holds only the opening tag; each use has to append the closing one.
const char *const grayParagraph = "<p style='font-size: 12px; color: gray;'>";
} // namespace

QString PeltoKeyRequestDialog::title()
{
    return tr("Pelto Key Verification");
}

QString PeltoKeyRequestDialog::body(const QString &ownName, const QString &friendName, const QString &key)
{
    // The three-argument arg() replaces all places in one pass, so a name that itself contains
    // "%2" stays as typed. Chained arg() calls would substitute inside it.
    return tr("Instructions for %1:\nPelto User Verification Key for %1 is: %3\n"
              "                Please forward this email (including the instructions below) to %2's email address.\n\n"
              "                Instructions for %2:\n"
              "                1. Copy the User Verification Key above.\n"
              "                2. Go to Pelto and tap %2 from your Friend\u2019s list\n"
              "                3. Tap the Key icon\n"
              "                4. Tap 'Import User Verification Key'\n")
        .arg(ownName, friendName, key);
}

int PeltoKeyRequestDialog::choose(QWidget *parent, bool offerVideo)
{
    peltoMessageBox box(parent, 0, 420);
    box.setTitle(tr("Choose the method to verify your identity"));
    // The button numbers are the Answer values, and exec()'s result is returned unchanged, so the
    // two must stay in step.
    if (offerVideo)
        box.addButton(tr("Create &Video Key"), VideoAnswer);
    box.addButton(tr("&Email Security Key"), EmailAnswer);
    box.addButton(tr("&Copy to Clipboard"), ClipboardAnswer);
    return box.exec();
}

QString PeltoKeyRequestDialog::requestSentText(const QString &receiver)
{
    // The name is the friend's own choice: shown as text, never as markup.
    const QString name = receiver.toHtmlEscaped();
    return QLatin1String(grayParagraph) + tr("Your security request was sent to %1.").arg(name)
        + QStringLiteral("</p>") + QLatin1String(grayParagraph)
        + tr("Once %1 completes the security video or email, you can verify the video or type the Secure Key Code "
             "into the verification field on this page.")
              .arg(name)
        + QStringLiteral("</p>");
}

void PeltoKeyRequestDialog::showRequestSent(QWidget *parent, const QString &receiver)
{
    peltoMessageBox box(parent, 0, 420);
    // Rich text is needed for the gray paragraphs, which is why requestSentText() escapes the
    // name.
    box.setText(requestSentText(receiver), Qt::RichText);
    box.setTitle(tr("Key Validation Request Sent"));
    box.textLabel.setWordWrap(true);
    box.addButton(tr("OK, Got it"), 1);
    box.exec();
}
