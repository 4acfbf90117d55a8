#ifndef REPOSITORYLISTARGUMENT_H
#define REPOSITORYLISTARGUMENT_H

#include <QStringList>

// The comma-separated repository addresses in the argument at index; an
// empty list, with "No repository specified" on standard error, when there
// is no such argument.
QStringList repositoryListArgument(int index, const QStringList &arguments);

#endif // REPOSITORYLISTARGUMENT_H
