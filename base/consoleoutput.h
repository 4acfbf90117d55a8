#ifndef CONSOLEOUTPUT_H
#define CONSOLEOUTPUT_H

#include <QString>

#include <ostream>

// Writes the text in the local 8-bit encoding, so that it chains like any
// other value on a standard stream.
std::ostream &operator<<(std::ostream &stream, const QString &text);

// Shows a text on standard output, followed by a line end, for the
// command-line modes that answer with one text ("--version").
void printInConsole(const QString &text);

#endif // CONSOLEOUTPUT_H
