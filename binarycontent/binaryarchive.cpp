/*
 * Puts one read-only device interface over a range of a shared file, a file on disk, or a
 * directory packed on demand. Segments read the shared device under a process-wide lock and put
 * its position back, while the other two kinds read through m_inputFile. A directory is packed by
 * open(), or earlier by size(), and close() deletes the result, so opening it again packs it anew.
 */
#include "binaryarchive.h"

#include "error.h"
#include "lib7z_facade.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>

namespace VireoCreator {

Archive::Archive(const QByteArray &name, const QSharedPointer<QFile> &device, const Vireo::Range &segment)
    : m_device(device)
    , m_segment(segment)
    , m_name(name)
{
}

Archive::Archive(const QString &path)
    : m_path(path)
    , m_name(QFileInfo(path).fileName().toUtf8())
{
}

Archive::~Archive()
{
    // close() also removes a packed directory, even one packed only by size().
    close();
}

QMutex *Archive::sharedDeviceMutex()
{
    // One mutex serves the archives of all files. It is not recursive, so code holding it must not
    // read from a segment archive.
    static QMutex mutex;
    return &mutex;
}

bool Archive::open(OpenMode mode)
{
    // This lock is not recursive either: packDirectory() counts on its callers holding it and must
    // not call this object's open(), close() or size().
    QMutexLocker locker(&m_stateMutex);
    // Truncate counts as writing: Qt hands it to the system even for reading.
    if (isOpen() || (mode & (WriteOnly | Append | Truncate)))
        return false;

    // Unbuffered: pos() is then the position readData() reads from.
    const OpenMode archiveMode = mode | Unbuffered;
    if (isSegment())
        return QIODevice::open(archiveMode);

    const QFileInfo info(m_path);
    if (info.isFile()) {
        m_inputFile.setFileName(m_path);
        if (!m_inputFile.open(mode)) {
            setErrorString(tr("Could not open archive file %1 for reading.").arg(m_path));
            return false;
        }
        return QIODevice::open(archiveMode);
    }

    if (info.isDir()) {
        if (isPackedDirectoryMissing() && !packDirectory())
            return false;
        if (!m_inputFile.open(mode)) {
            setErrorString(m_inputFile.errorString());
            return false;
        }
        return QIODevice::open(archiveMode);
    }

    setErrorString(tr("Could not create archive from %1: Not a file.").arg(m_path));
    return false;
}

void Archive::close()
{
    QMutexLocker locker(&m_stateMutex);
    m_inputFile.close();
    // Only a directory has a temporary file to delete; for a plain file m_inputFile is the source
    // itself and must stay. Clearing the name makes isPackedDirectoryMissing() true again.
    if (!isSegment() && QFileInfo(m_path).isDir() && !m_inputFile.fileName().isEmpty()) {
        m_inputFile.remove();
        m_inputFile.setFileName(QString());
    }
    QIODevice::close();
}

qint64 Archive::size() const
{
    if (isSegment())
        return m_segment.length();

    QMutexLocker locker(&m_stateMutex);
    const QFileInfo info(m_path);
    if (info.isFile())
        return info.size();
    if (!info.isDir())
        return 0;

    if (isPackedDirectoryMissing()) {
        // Packing changes only the cache behind the archive, not what it is.
        Archive *self = const_cast<Archive *>(this);
        // Asking for the size can therefore take as long as packing the directory, and it throws
        // if that fails.
        if (!self->packDirectory()) {
            throw Vireo::Error(tr("Cannot create zipped file for path %1: %2").arg(m_path, errorString()));
        }
    }
    return QFileInfo(m_inputFile.fileName()).size();
}

bool Archive::seek(qint64 position)
{
    // Both positions must move together: m_inputFile delivers the data, while pos() is what
    // callers see.
    if (m_inputFile.isOpen())
        return m_inputFile.seek(position) && QIODevice::seek(position);
    return QIODevice::seek(position);
}

qint64 Archive::readData(char *data, qint64 maxSize)
{
    if (!isSegment())
        return m_inputFile.read(data, maxSize);

    const qint64 position = pos();
    // In a segment of 100 bytes, a read of 64 at position 90 is cut to 10, and one at 100 returns
    // 0.
    const qint64 toRead = qMin(maxSize, m_segment.length() - position);
    if (toRead <= 0)
        return 0;

    QMutexLocker locker(sharedDeviceMutex());
    const qint64 previous = m_device->pos();
    if (!m_device->seek(m_segment.start() + position)) {
        setErrorString(m_device->errorString());
        return -1;
    }
    const qint64 read = m_device->read(data, toRead);
    if (read < 0)
        setErrorString(m_device->errorString());
    // Others read the same QFile in sequence and rely on its position.
    m_device->seek(previous);
    return read;
}

qint64 Archive::writeData(const char *, qint64)
{
    return -1;
}

bool Archive::isPackedDirectoryMissing() const
{
    return m_inputFile.fileName().isEmpty() || !QFileInfo::exists(m_inputFile.fileName());
}

bool Archive::packDirectory()
{
    QTemporaryFile packed;
    // The file has to outlive this local object, since m_inputFile takes it over by name and
    // close() removes it.
    packed.setAutoRemove(false);
    if (!packed.open())
        return false;
    m_inputFile.setFileName(packed.fileName());
    packed.close();

    // Opened both ways because the archive is written and then checked through the same device.
    if (!m_inputFile.open(ReadWrite))
        return false;
    try {
        Lib7z::createArchive(&m_inputFile, QStringList() << m_path);
    } catch (const Lib7z::SevenZipException &e) {
        m_inputFile.close();
        setErrorString(e.message());
        return false;
    }
    if (!Lib7z::isSupportedArchive(&m_inputFile)) {
        m_inputFile.close();
        setErrorString(tr("Error while packing directory at %1").arg(m_path));
        return false;
    }
    m_inputFile.close();
    return true;
}

} // namespace VireoCreator
