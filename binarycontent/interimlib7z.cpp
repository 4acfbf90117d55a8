/*
 * Refuses to create archives and recognises none, without touching the device.
 */
#include "interimlib7z.h"



namespace Lib7z {

void createArchive(QIODevice *, const QStringList &)
{
    throw SevenZipException(QStringLiteral("Archive creation is not available yet"));
}

bool isSupportedArchive(QIODevice *)
{
    return false;
}

} // namespace Lib7z
