#ifndef LIB7Z_FACADE_H
#define LIB7Z_FACADE_H

#include "archiveitem.h"
#include "extractcallback.h"
#include "sevenzipexception.h"
#include "updatecallback.h"

#include <QStringList>
#include <QVector>

class QIODevice;

// The program's one door to archives: recognising, extracting and creating
// 7z archives on Qt devices. Failures are thrown as SevenZipException.
namespace Lib7z {

// True when the device (open for reading) holds an archive this facade can
// extract; never throws for other data, and leaves the position unchanged.
bool isSupportedArchive(QIODevice *archive);
bool isSupportedArchive(const QString &fileName);

// The items of the archive in the device (open for reading), in archive order.
QVector<ArchiveItem> listArchive(QIODevice *archive);

// Extracts every item below the target directory. Items whose path would
// land outside it are refused before anything is written.
void extractArchive(QIODevice *archive, const QString &targetDirectory, ExtractCallback *callback = nullptr);

// Writes a 7z archive of the paths into the device (open for writing); each
// path is stored under its last component, folders with their content.
void createArchive(QIODevice *archive, const QStringList &paths, UpdateCallback *callback = nullptr);

// The text for a callback's result code, or lastErrorText when one is given.
QString errorTextForResult(qint32 result, const QString &lastErrorText = QString());

} // namespace Lib7z

#endif // LIB7Z_FACADE_H
