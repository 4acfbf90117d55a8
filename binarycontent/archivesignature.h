#ifndef LIB7Z_ARCHIVESIGNATURE_H
#define LIB7Z_ARCHIVESIGNATURE_H

#include <QString>

namespace Lib7z {

// Whether a file is meant to be an archive: its name ends in an archive
// suffix, or it begins with the signature of an archive format. A damaged
// archive is still meant as one; a file that is neither is plain data.
bool isMeantAsArchive(const QString &fileName);

} // namespace Lib7z

#endif // LIB7Z_ARCHIVESIGNATURE_H
