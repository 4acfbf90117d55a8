#ifndef USAGE_H
#define USAGE_H

#include <QString>

// The command-line usage text, as "--help" shows it.
QString usageText();
void printUsage();

#endif // USAGE_H
