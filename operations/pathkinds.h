#ifndef VIREO_PATHKINDS_H
#define VIREO_PATHKINDS_H

#include <QString>
#include <QStringList>

namespace Vireo {

// Whether anything, a dangling link included, is at the path.
bool isPresent(const QString &path);

// Whether a real folder, not a link to one, is at the path. Removing a file
// that cannot be deleted moves it away for a later deletion; a folder found
// where a file was meant must never go that way.
bool isFolder(const QString &path);

// Makes the folder with its parents, or removes it when it is empty, through
// the file engine that serves the folder itself: QDir() would ask the one of
// the current folder, which while elevated is the server's, also for a folder
// of the user's own that must stay theirs.
bool makeFolder(const QString &folder);
bool removeEmptyFolder(const QString &folder);

// The folders that making folder would create, the deepest first: what an
// undo removes again.
QStringList missingFolders(const QString &folder);

} // namespace Vireo

#endif // VIREO_PATHKINDS_H
