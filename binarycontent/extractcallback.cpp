/*
 * Supplies defaults that let an extraction run to its end: no file is refused, progress reports
 * success and no backup folder is named.
 */
#include "extractcallback.h"

namespace Lib7z {

ExtractCallback::~ExtractCallback() = default;

bool ExtractCallback::prepareForFile(const QString &)
{
    return true;
}

void ExtractCallback::setCurrentFile(const QString &)
{
}

qint32 ExtractCallback::setCompleted(quint64, quint64)
{
    return ResultOk;
}

QString ExtractCallback::backupFolderName()
{
    return QString();
}

void ExtractCallback::fileReplaced(const QString &, const QString &)
{
}

} // namespace Lib7z
