/*
 * Wraps the archive reader, extractor and writer so that callers meet plain functions and one
 * exception type. The work on an archive runs inside convertingExceptions(), which translates
 * whatever the helpers throw. Extraction and creation put a default callback in place of a null
 * one, so the code below them can call it unchecked. Creation goes through a temporary file, and
 * the output device is written only as the last step.
 */
#include "lib7z_facade.h"

#include "archiveextractor.h"
#include "archivereader.h"
#include "archivewriter.h"
#include "createdfolderguard.h"
#include "error.h"
#include "fileutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace Lib7z {

namespace {

// Runs work and turns whatever it throws into a SevenZipException.
template <typename Work>
void convertingExceptions(const char *function, Work work)
{
    try {
        work();
    } catch (const SevenZipException &) {
        // Has to come before the catch-all, which would replace the message with the unknown
        // exception text.
        throw;
    } catch (const Vireo::Error &error) {
        throw SevenZipException(error.message());
    } catch (const char *text) {
        throw SevenZipException(text);
    } catch (...) {
        throw SevenZipException(QCoreApplication::translate("Lib7z", "Unknown exception caught (%1)")
            .arg(QString::fromLatin1(function)));
    }
}

// Puts the device back where it was when the scope ends, also when an exception leaves it. The
// device must outlive this object.
class PositionRestorer
{
public:
    explicit PositionRestorer(QIODevice *device) : m_device(device), m_position(device->pos()) {}
    ~PositionRestorer() { m_device->seek(m_position); }

private:
    QIODevice *m_device;
    qint64 m_position;
};

} // namespace

bool isSupportedArchive(QIODevice *archive)
{
    if (!archive || !archive->isReadable())
        return false;
    // Lives outside the lambda, so the position is restored after the reader is gone.
    const PositionRestorer restorer(archive);
    bool supported = false;
    convertingExceptions(Q_FUNC_INFO, [&] {
        ArchiveReader reader(archive);
        supported = reader.open();
    });
    return supported;
}

bool isSupportedArchive(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return isSupportedArchive(&file);
}

QVector<ArchiveItem> listArchive(QIODevice *archive)
{
    // Filled inside the lambda but returned only after it succeeds: an error midway through the
    // archive throws and yields no partial list.
    QVector<ArchiveItem> items;
    convertingExceptions(Q_FUNC_INFO, [&] {
        ArchiveReader reader(archive);
        if (!reader.open())
            throw SevenZipException(QCoreApplication::translate("Lib7z", "Could not open archive"));
        while (archive_entry *entry = reader.nextEntry())
            items.append(reader.item(entry));
    });
    return items;
}

void extractArchive(QIODevice *archive, const QString &targetDirectory, ExtractCallback *callback)
{
    std::unique_ptr<ExtractCallback> defaultCallback;
    if (!callback) {
        defaultCallback.reset(new ExtractCallback);
        callback = defaultCallback.get();
    }
    convertingExceptions(Q_FUNC_INFO, [&] {
        // Guards the parent of the target, not the target itself: for "/a/b/c/" it is "/a/b". The
        // path is cleaned first because QFileInfo would take a trailing slash to mean that
        // "/a/b/c" is the parent.
        CreatedFolderGuard parentGuard(QFileInfo(QDir::cleanPath(QDir(targetDirectory).absolutePath())).absolutePath());
        parentGuard.tryCreate();
        ArchiveExtractor(callback, targetDirectory).extract(archive);
        // Reached only when extract() did not throw; otherwise the guard removes the parent if it
        // was made here and is still empty.
        parentGuard.release();
    });
}

void createArchive(QIODevice *archive, const QStringList &paths, UpdateCallback *callback)
{
    std::unique_ptr<UpdateCallback> defaultCallback;
    if (!callback) {
        defaultCallback.reset(new UpdateCallback);
        callback = defaultCallback.get();
    }
    convertingExceptions(Q_FUNC_INFO, [&] {
        // The archive is made in a temporary file that stays open until it is
        // copied, so a failure leaves the output device as it was.
        std::unique_ptr<QFile> file;
        try {
            file = Vireo::createExclusiveFile(QDir::tempPath(), QStringLiteral("orlo-archive-"));
        } catch (const Vireo::Error &) {
            throw SevenZipException(QCoreApplication::translate("Lib7z", "Could not create temporary file"));
        }
        QFile &temporary = *file;
        // Declared after the owning pointer, so it is destroyed first and closes and deletes the
        // file on disk while the QFile object still exists. This covers success and every
        // exception alike.
        struct Remover {
            QFile *file;
            ~Remover() { file->close(); file->remove(); }
        } remover { file.get() };
        try {
            ArchiveWriter writer(&temporary);
            writer.open();
            for (const QString &path : paths) {
                // Absolute first, so that "." or "dir/" still name their folder.
                const QString absolute =
                    QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
                callback->setCurrentFile(absolute);
                writer.addPath(absolute, QFileInfo(absolute).fileName());
            }
            // Closed inside the try block, so that a SevenZipException raised while finishing the
            // archive gets the same message with the file name as one raised while adding paths.
            writer.close();
        } catch (const SevenZipException &error) {
            throw SevenZipException(QCoreApplication::translate("Lib7z", "Could not create archive %1. %2")
                .arg(temporary.fileName(), error.message()));
        }
        // Writing left the position behind the data, and the copy below reads from the current
        // position.
        if (!temporary.seek(0))
            throw SevenZipException(QCoreApplication::translate("Lib7z", "Could not create archive %1. %2")
                .arg(temporary.fileName(), temporary.errorString()));
        Vireo::blockingCopy(&temporary, archive, temporary.size());
    });
}

// A given text wins over any code. Without one, ResultAbort gives "internal code: E_ABORT", while
// a code with no case, ResultOk included, falls to the default and gives "Error: 0" for 0.
QString errorTextForResult(qint32 result, const QString &lastErrorText)
{
    if (!lastErrorText.isEmpty())
        return lastErrorText;
    const char *name = nullptr;
    switch (result) {
    case ResultNotImplemented: name = "E_NOTIMPL"; break;
    case ResultNoInterface: name = "E_NOINTERFACE"; break;
    case ResultAbort: name = "E_ABORT"; break;
    case ResultFail: name = "E_FAIL"; break;
    case ResultInvalidFunction: name = "STG_E_INVALIDFUNCTION"; break;
    case ResultInvalidArgument: name = "E_INVALIDARG"; break;
    case ResultOutOfMemory: return QCoreApplication::translate("Lib7z", "not enough memory");
    default: return QCoreApplication::translate("Lib7z", "Error: %1").arg(result);
    }
    return QCoreApplication::translate("Lib7z", "internal code: %1").arg(QLatin1String(name));
}

} // namespace Lib7z
