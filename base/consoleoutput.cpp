/*
 * Writes a QString's bytes by their count, so null characters inside the text do not cut it short.
 */
#include "consoleoutput.h"

#include "console.h"

#include <iostream>

std::ostream &operator<<(std::ostream &stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return stream.write(bytes.constData(), bytes.size());
}

void printInConsole(const QString &text)
{
    Console console;
    std::cout << text << std::endl;
}
