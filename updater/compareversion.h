#ifndef WRENUPDATER_COMPAREVERSION_H
#define WRENUPDATER_COMPAREVERSION_H

#include <QString>

namespace WrenUpdater {

// The one version order of the system: below zero when a is older than b,
// zero when they are equal, above zero when a is newer. Versions are split
// at "." and "-"; numeric parts compare by value, other parts as text (and
// as 0 against a number); a part "x" matches anything from there on; with
// all parts equal, more parts is newer. Callers use only the sign.
int compareVersion(const QString &a, const QString &b);

} // namespace WrenUpdater

#endif // WRENUPDATER_COMPAREVERSION_H
