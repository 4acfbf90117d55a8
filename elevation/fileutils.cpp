/*
 * Moves exact byte counts between devices, removes files and folder trees, and makes uniquely
 * named files and folders. The read, write and copy calls share one loop that either moves the
 * full count or throws Error, so a partial transfer is never returned as a result. Tree removal
 * empties folders first and deletes them deepest first, on the caller's thread or on a worker
 * while the caller's events run. New names are random and are tested by exclusive creation. Two
 * calls report failure by their return value instead: renameOverwriting gives false and
 * makeUniqueDirectory gives null.
 */
#include "fileutils.h"

#include "error.h"
#include "protectedfolder.h"
#include "wrensavefile.h"
#include "removedirectorythread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryFile>
#include <QUrl>

#include <private/qabstractfileengine_p.h>

#include <cerrno>
#include <functional>
#include <cstring>

namespace Vireo {

namespace {

// Sequential devices (sockets, processes) may simply not have data yet.
const int SequentialWaitMilliseconds = 30000;

// Looks the text up under the "QObject" context, as free functions have no class context of their
// own. The text is the lookup key, so callers pass the untranslated source string.
QString tr(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

// `message` is a source text with two places: %1 takes the name and %2 the device's reason. It is
// translated only when the open fails.
void open(QIODevice *device, const QString &name, QIODevice::OpenMode mode, const char *message)
{
    if (device->open(mode))
        return;
    throw Error(tr(message).arg(name, device->errorString()));
}

// QIODevice answers "Unknown error" when no error was set. That tells the user nothing, so the
// caller's own text replaces it.
QString reasonOf(const QIODevice *device, const char *fallback)
{
    const QString reason = device->errorString();
    if (reason.isEmpty() || reason == QLatin1String("Unknown error"))
        return tr(fallback);
    return reason;
}

// One direction of an exact-count transfer: the device call, the wait of a
// sequential device for more room or data, and the texts of a failure.
struct Transfer
{
    // Both texts are untranslated keys: `message` takes the byte count as %1 and the reason as %2,
    // while `noProgress` is the reason used when a call moves nothing and the device gives none.
    const char *message;
    const char *noProgress;
    // Tries to move up to `count` bytes at offset `done`. It returns how many were moved, 0 for
    // none or a negative number for an error; fewer than `count` is fine, as the loop asks again
    // for the rest.
    std::function<qint64(qint64 done, qint64 count)> step;
    // Asked only of sequential devices, and only after a step that moved nothing; false ends the
    // transfer as a failure.
    std::function<bool()> waitForMore;
    // Tells the failure in full; by default the message with the count done
    // in this call and the device's reason.
    std::function<QString(qint64 done, const QString &reason)> describe;
};

// A call that moves nothing ends the transfer too: looping on it would never
// finish.
qint64 transferExactly(QIODevice *device, qint64 size, const Transfer &transfer)
{
    // Always throws, so the loop below never goes on after calling it and a negative result is
    // never added to `done`.
    auto fail = [&](qint64 done, const QString &reason) {
        throw Error(transfer.describe ? transfer.describe(done, reason)
                                      : tr(transfer.message).arg(QString::number(done), reason));
    };
    qint64 done = 0;
    while (done < size) {
        const qint64 result = transfer.step(done, size - done);
        if (result < 0)
            fail(done, device->errorString());
        // Zero bytes from a random-access device means the end or no room, and fails at once. A
        // sequential device gets a wait first, and when that succeeds the same range is tried
        // again.
        if (result == 0 && !(device->isSequential() && transfer.waitForMore()))
            fail(done, reasonOf(device, transfer.noProgress));
        done += result;
    }
    return size;
}

// Decides what a failed removal means: without `ignoreErrors` the first failure throws and leaves
// the remaining entries alone; with it the failure is logged and the caller carries on.
void reportOrThrow(const QString &message, bool ignoreErrors)
{
    if (!ignoreErrors)
        throw Error(message);
    qWarning().noquote() << message;
}

} // namespace

void openForRead(QIODevice *device, const QString &name)
{
    open(device, name, QIODevice::ReadOnly, "Cannot open file %1 for reading: %2");
}

void openForWrite(QIODevice *device, const QString &name)
{
    // For a QFile, WriteOnly by itself truncates, so the previous content is gone once this
    // returns.
    open(device, name, QIODevice::WriteOnly, "Cannot open file %1 for writing: %2");
}

void openForAppend(QIODevice *device, const QString &name)
{
    // Append keeps the existing content and sends each write to the end; ReadWrite lets the same
    // device be read as well.
    open(device, name, QIODevice::ReadWrite | QIODevice::Append, "Cannot open file %1 for writing: %2");
}

qint64 blockingWrite(QIODevice *out, const char *data, qint64 size)
{
    if (size <= 0)
        return size;
    // A file of this system: its failure is the write call's errno, which the
    // device's own text does not always carry (a short write leaves none).
    const auto *file = qobject_cast<const QFileDevice *>(out);
    // A safe-save file writes a file of this system too, and names it.
    const auto *saveFile = qobject_cast<const WrenSaveFile *>(out);
    // A file served by another engine, such as the elevated client's, has the handle -1. The write
    // then happens in another process and this process's errno says nothing about it.
    const bool systemFile = (file && file->handle() >= 0) || saveFile;
    const QString name = file ? file->fileName() : saveFile ? saveFile->fileName() : QString();
    // The position before the first write, so that a failure can report the file's total: starting
    // at 4096 and failing after 100 more bytes reports 4196. A sequential device has no position,
    // so its count starts at 0.
    const qint64 start = out->isSequential() ? 0 : out->pos();
    int systemError = 0;
    const Transfer transfer = {"Write failed after %1 bytes: %2", "the device takes no more data",
                               [out, data, systemFile, &systemError](qint64 done, qint64 count) {
                                   // Cleared before each write so that a leftover value is not
                                   // taken for this call's failure. If it is still 0 afterwards,
                                   // the device's own reason is shown.
                                   errno = 0;
                                   const qint64 written = out->write(data + done, count);
                                   if (systemFile && written <= 0)
                                       systemError = errno;
                                   return written;
                               },
                               [out] { return out->waitForBytesWritten(SequentialWaitMilliseconds); },
                               [name, start, &systemError](qint64 done, const QString &reason) {
                                   // Everything written to the file, not only this piece.
                                   const QString total = QString::number(start + done);
                                   const QString why = systemError != 0 ? errnoToQString(systemError) : reason;
                                   if (name.isEmpty())
                                       return tr("Write failed after %1 bytes: %2").arg(total, why);
                                   return tr("Write to %1 failed after %2 bytes: %3")
                                       .arg(QDir::toNativeSeparators(name), total, why);
                               }};
    return transferExactly(out, size, transfer);
}

qint64 blockingRead(QIODevice *in, char *buffer, qint64 size)
{
    // Only an end reached before the first byte gives 0; an end met part-way throws. A caller that
    // needs the data must therefore compare the result with `size`.
    if (in->atEnd())
        return 0;
    if (size <= 0)
        return size;
    const Transfer transfer = {"Read failed after %1 bytes: %2", "unexpected end of data",
                               [in, buffer](qint64 done, qint64 count) { return in->read(buffer + done, count); },
                               [in] { return in->waitForReadyRead(SequentialWaitMilliseconds); },
                               {}};
    return transferExactly(in, size, transfer);
}

qint64 blockingCopy(QIODevice *in, QIODevice *out, qint64 size)
{
    static const qint64 ChunkSize = 4096;
    char buffer[ChunkSize];
    qint64 copied = 0;
    while (copied < size) {
        // The last piece is cut to what remains: 10000 bytes go as 4096, 4096 and 1808.
        const qint64 chunk = qMin(size - copied, ChunkSize);
        // A short input must fail, not write what the buffer held before.
        if (blockingRead(in, buffer, chunk) != chunk) {
            throw Error(tr("Read failed after %1 bytes: %2")
                            .arg(QString::number(copied), tr("unexpected end of data")));
        }
        blockingWrite(out, buffer, chunk);
        copied += chunk;
    }
    return size;
}

void removeFilesInFolder(const QString &folder, bool ignoreErrors)
{
    // System makes Qt list dangling links, pipes and sockets too. Dirs is needed for links that
    // point to folders; the real folders it also brings in are skipped in the loop.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::Drives | QDir::Hidden
                                                                 | QDir::System | QDir::NoDotAndDotDot,
                                                             QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // Everything but a real folder: files, links (dangling too), pipes, sockets.
        if (entry.isDir() && !entry.isSymLink())
            continue;
        QFile file(entry.filePath());
        if (!file.remove()) {
            reportOrThrow(tr("Could not remove file %1: %2").arg(file.fileName(), file.errorString()),
                          ignoreErrors);
        }
    }
}

void removeDirectory(const QString &path, bool ignoreErrors)
{
    if (path.isEmpty())
        return;
    const QFileInfo top(path);
    // exists() follows a link and is false for a dangling one, so the link test is needed to bring
    // such a path to the refusal below instead of returning silently.
    if (!top.exists() && !top.isSymLink())
        return;
    // Whatever a caller asks, a link, the root, a home folder or a mount
    // point is never emptied.
    QString whyNot;
    if (!Platform::mayRemoveUnrecordedFolder(path, &whyNot)) {
        reportOrThrow(tr("Not removing folder %1: %2.").arg(path, whyNot), ignoreErrors);
        return;
    }

    QStringList folders;
    // NoSymLinks keeps the walk inside the tree: a link to a folder is deleted as an entry of its
    // parent, and its target is not entered.
    QDirIterator it(path, QDir::NoDotAndDotDot | QDir::Dirs | QDir::NoSymLinks | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString folder = it.next();
        // The walk meets a parent before its children, so prepending puts children first: a, then
        // a/b, gives a/b, a. The top folder is appended last, and each folder is empty of
        // subfolders when its turn comes.
        folders.prepend(folder);
        removeFilesInFolder(folder, ignoreErrors);
    }
    folders.append(path);
    removeFilesInFolder(path, ignoreErrors);

    QDir dir;
    for (const QString &folder : qAsConst(folders)) {
        errno = 0;
        if (QFileInfo::exists(path) && !dir.rmdir(folder)) {
            reportOrThrow(tr("Could not remove folder %1: %2").arg(folder, errnoToQString(errno)), ignoreErrors);
        }
    }
}

void removeDirectoryThreaded(const QString &path, bool ignoreErrors)
{
    RemoveDirectoryThread thread(path, ignoreErrors);
    QEventLoop loop;
    // The loop belongs to the calling thread, so the worker's signal arrives as a queued event. A
    // worker that finishes before exec() starts therefore still ends the loop.
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread.start();
    loop.exec();
    // The thread must have ended before its error is read and before the local object is
    // destroyed.
    thread.wait();
    if (!thread.error().isEmpty())
        throw Error(thread.error());
}

void removeSystemGeneratedFiles(const QString &folder)
{
    // An empty folder would turn the name below into a file in the root folder. The result of the
    // removal is ignored, so a missing file is no error.
    if (folder.isEmpty())
        return;
    QFile::remove(folder + QLatin1String("/Thumbs.db"));
}

QString randomNameCharacters(int count)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString characters;
    characters.reserve(count);
    // system() draws from the operating system's secure generator, which keeps the names
    // unpredictable. The bound 62 covers the letters and digits and leaves out the terminating
    // null.
    for (int i = 0; i < count; ++i)
        characters.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return characters;
}

bool renameOverwriting(const QString &from, const QString &to)
{
    std::unique_ptr<QAbstractFileEngine> engine(QAbstractFileEngine::create(from));
    return engine->renameOverwrite(to);
}

QString generateTemporaryFileName(const QString &templ)
{
    if (templ.isEmpty()) {
        QTemporaryFile file;
        if (!file.open())
            throw Error(tr("Could not open temporary file: %1").arg(file.errorString()));
        // QTemporaryFile deletes its file when it goes out of scope here, so the caller gets a
        // name only and nothing reserves it.
        return file.fileName();
    }

    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
    QString suffix;
    for (int i = 0; i < 5; ++i)
        suffix.append(QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]));

    for (int count = 1;; ++count) {
        // The suffix stays the same and the counter moves on a clash: "a.tmp.Xy12z.1", then
        // "a.tmp.Xy12z.2". Passing all three values to one arg() call keeps a "%1" inside the
        // template from being replaced.
        const QString candidate = QString::fromLatin1("%1.tmp.%2.%3").arg(templ, suffix, QString::number(count));
        if (QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink())
            continue;
        // Exclusive: an existing file or a link planted meanwhile is never
        // opened, truncated or followed.
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            file.remove();
            return candidate;
        }
        if (QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink())
            continue; // taken between the test and the open
        throw Error(tr("Could not open temporary file for template %1: %2").arg(templ, file.errorString()));
    }
}

std::unique_ptr<QFile> createExclusiveFile(const QString &folder, const QString &prefix,
    QIODevice::OpenMode mode, QFile::Permissions permissions)
{
    const QString base = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + prefix;
    QString lastError;
    // Another attempt follows only when the name turned out to be taken; other failures leave the
    // loop at once, with their text kept for the exception.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString name = base + randomNameCharacters(8);
        auto file = std::make_unique<QFile>(name);
        if (file->open(mode | QIODevice::NewOnly)) {
            if (file->setPermissions(permissions))
                return file;
            // The reason is saved before close() and remove() can change it. The file is deleted
            // because it must not remain with permissions other than those asked for.
            lastError = file->errorString();
            file->close();
            file->remove();
            break;
        }
        lastError = file->errorString();
        const QFileInfo info(name);
        if (!info.exists() && !info.isSymLink())
            break; // not a name clash: the folder refuses new files
    }
    throw Error(tr("Could not create a file in %1: %2")
                    .arg(QDir::toNativeSeparators(folder.isEmpty() ? QDir::currentPath() : folder), lastError));
}

QString createTemporaryDirectory(const QString &templ)
{
    const QString templatePath = QDir::tempPath() + QLatin1Char('/') + templ + QLatin1String("XXXXXX");
    QByteArray writable = QFile::encodeName(templatePath);
    // The name is filled in inside `writable`, and the returned pointer refers to that same
    // buffer, which has to live until the path is decoded.
    const char *created = makeUniqueDirectory(writable.data());
    const QString path = created ? QFile::decodeName(created) : QString();
    if (!path.isEmpty()) {
        qDebug().noquote() << "Temporary directory created:" << QLatin1Char('"') + path + QLatin1Char('"');
        return path;
    }

    QTemporaryFile probe(path);
    const QString folder = QFileInfo(QFileInfo(probe.fileTemplate()).absolutePath()).absoluteFilePath();
    if (probe.open())
        throw Error(tr("Could not create temporary directory at %1: unknown error").arg(folder));
    throw Error(tr("Could not create temporary directory at %1: %2").arg(folder, probe.errorString()));
}

char *makeUniqueDirectory(char *templ)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const size_t length = templ ? std::strlen(templ) : 0;
    if (length < 6 || std::strcmp(templ + length - 6, "XXXXXX") != 0)
        return nullptr;

    char *places = templ + length - 6;
    QDir dir;
    // A failure for whatever reason costs one attempt and brings a new name. After 256 the result
    // is null, and the template holds the last name tried.
    for (int attempt = 0; attempt < 256; ++attempt) {
        for (int i = 0; i < 3; ++i) {
            const quint32 r = QRandomGenerator::global()->generate();
            // One draw supplies two characters, so three draws fill the six places. A draw of 1000
            // gives 1000 % 62 = 8, 'i', and 1000 / 62 = 16, 'q'.
            places[2 * i] = alphabet[r % 62];
            places[2 * i + 1] = alphabet[(r / 62) % 62];
        }
        const QString path = QFile::decodeName(templ);
        // The parents may exist; the folder itself must be new.
        if (dir.mkpath(QFileInfo(path).absolutePath()) && dir.mkdir(path))
            return templ;
    }
    return nullptr;
}

bool isLocalFileUrl(const QUrl &url)
{
    return url.scheme().isEmpty() || url.scheme().toLower() == QLatin1String("file");
}

QString pathFromUrl(const QUrl &url)
{
    if (isLocalFileUrl(url))
        return url.toLocalFile();
    const QString text = url.toString();
    if (url.scheme() == QLatin1String("resource"))
        return text.mid(8);
    return text;
}

QString toLongPathName(const QString &path)
{
    return path;
}

QString toShortPathName(const QString &path)
{
    return path;
}

QString normalizedPath(const QString &path)
{
    // Both conversions return their argument here, so the result equals `path`.
    const QString normalized = toLongPathName(toShortPathName(path));
    return normalized.isEmpty() ? path : normalized;
}

QString humanReadableSize(const qint64 &size, int precision)
{
    static const QStringList units = {
        QCoreApplication::translate("Vireo", "bytes"), QCoreApplication::translate("Vireo", "KiB"),
        QCoreApplication::translate("Vireo", "MiB"), QCoreApplication::translate("Vireo", "GiB"),
        QCoreApplication::translate("Vireo", "TiB"), QCoreApplication::translate("Vireo", "PiB"),
        QCoreApplication::translate("Vireo", "EiB"), QCoreApplication::translate("Vireo", "ZiB"),
        QCoreApplication::translate("Vireo", "YiB")};

    double value = double(size);
    int unit = 0;
    // Divides until the value is below 1024 or the last unit is reached: 1536 with precision 2
    // gives "1.50 KiB", and 1023 stays "1023.00 bytes". A negative size is not scaled.
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    return QString::fromLatin1("%1 %2").arg(value, 0, 'f', precision, QLatin1Char(' ')).arg(units.at(unit));
}

// strerror_r works on a buffer of this call, so the removal thread and its caller can both ask for
// a text at the same time.
QString errnoToQString(int errnum)
{
    char buffer[128];
    // The GNU form may return a static text instead of filling the buffer.
    const char *text = strerror_r(errnum, buffer, sizeof buffer);
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace Vireo
