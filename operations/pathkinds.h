#ifndef VIREO_PATHKINDS_H
#define VIREO_PATHKINDS_H

#include <QString>

namespace Vireo {

// Whether anything, a dangling link included, is at the path.
bool isPresent(const QString &path);

// Whether a real folder, not a link to one, is at the path. Removing a file
// that cannot be deleted moves it away for a later deletion; a folder found
// where a file was meant must never go that way.
bool isFolder(const QString &path);

} // namespace Vireo

#endif // VIREO_PATHKINDS_H
