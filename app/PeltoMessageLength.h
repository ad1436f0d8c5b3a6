#ifndef PELTOMESSAGELENGTH_H
#define PELTOMESSAGELENGTH_H

// How long a message's text may be, counted in the characters the user typed
// (UTF-16 units of the plain text; a line break is one). The compose box's
// key, its counter, the main window's send and the script console all ask
// here, so a text they accept is the same text. Any thread.

#include <QString>

class PeltoMessageLength
{
public:
    // The longest text that is sent; one more character is refused.
    static constexpr int MaxCharacters = 1499;
    // The counter shows from here: 80 % of the first refused length.
    static constexpr int CounterFrom = (MaxCharacters + 1) * 8 / 10;

    // The characters typed in a plain text. A QTextDocument's characterCount
    // is one more: it counts the closing paragraph mark, which no one typed.
    static int typedCharacters(const QString &plainText) { return plainText.size(); }
    static bool fits(int typed) { return typed <= MaxCharacters; }
    static bool fits(const QString &plainText) { return fits(typedCharacters(plainText)); }
};

#endif
