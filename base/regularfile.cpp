#include "regularfile.h"

#include <QDebug>
#include <QFileInfo>

namespace Vireo {

bool isIrregularFile(const QString &path)
{
    // Through the file engines, so that the elevated server answers for
    // files only it can see.
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return false;
    qWarning().noquote() << QString::fromLatin1("\"%1\" is not a regular file and is not read.").arg(path);
    return true;
}

} // namespace Vireo
