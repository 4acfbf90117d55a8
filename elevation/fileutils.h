#ifndef VIREO_FILEUTILS_H
#define VIREO_FILEUTILS_H

#include <QFile>
#include <QString>

#include <memory>

class QIODevice;
class QUrl;

// File and folder helpers used everywhere a file is read, written or removed.
// Every failure throws Vireo::Error with a readable message; nothing returns
// an error code. They go through Qt's file classes only, so they also work
// through the elevated server's file engine.
namespace Vireo {

// Open the device or throw; the name is only shown in the message.
void openForRead(QIODevice *device, const QString &name);
void openForWrite(QIODevice *device, const QString &name);
void openForAppend(QIODevice *device, const QString &name);

// Exact-count transfers. A read returns 0 when the device is already at its
// end; a device that ends, or stops taking data, part-way is an error.
qint64 blockingWrite(QIODevice *out, const char *data, qint64 size);
qint64 blockingRead(QIODevice *in, char *buffer, qint64 size);
qint64 blockingCopy(QIODevice *in, QIODevice *out, qint64 size);

void removeFilesInFolder(const QString &folder, bool ignoreErrors = false);
void removeDirectory(const QString &path, bool ignoreErrors = false);
// The same removal on a worker thread; the caller's events keep flowing.
void removeDirectoryThreaded(const QString &path, bool ignoreErrors = false);
void removeSystemGeneratedFiles(const QString &folder);

// `count` random letters and digits, for names nobody can guess.
QString randomNameCharacters(int count);
// Replaces `to` by `from` in one step, through the file engine that serves the path.
bool renameOverwriting(const QString &from, const QString &to);
// A name that was free when it was checked by creating the file exclusively;
// the file is not left behind.
QString generateTemporaryFileName(const QString &templ = QString());
// Creates and opens a file that did not exist: `folder`/`prefix` followed by
// random characters. Every file the installer creates (temporary, backup,
// safe-save, extracted) is made this way, because QTemporaryFile and QSaveFile
// never reach a file-engine handler and so cannot create files through the
// elevated server. NewOnly is added to the mode: an existing file or a planted
// link is never opened. The permissions are set before the file is returned.
// Throws Vireo::Error when no file could be made.
std::unique_ptr<QFile> createExclusiveFile(const QString &folder, const QString &prefix,
    QIODevice::OpenMode mode = QIODevice::ReadWrite,
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner);
// A new folder below the system temporary folder, made by this call.
QString createTemporaryDirectory(const QString &templ = QString());
// Replaces the final "XXXXXX" of the template in place and creates that
// folder, which must not exist yet; null when no folder could be made.
char *makeUniqueDirectory(char *templ);

bool isLocalFileUrl(const QUrl &url);
QString pathFromUrl(const QUrl &url);

// Windows path forms; Linux paths have one form only.
QString toLongPathName(const QString &path);
QString toShortPathName(const QString &path);
QString normalizedPath(const QString &path);

QString humanReadableSize(const qint64 &size, int precision = 2);
QString errnoToQString(int errnum);

} // namespace Vireo

#endif // VIREO_FILEUTILS_H
