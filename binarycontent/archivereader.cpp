/*
 * Feeds a seekable Qt device to libarchive through two callbacks and hands the archive's items
 * back one header at a time. open() has to succeed first: it connects the callbacks, reads one
 * header ahead to learn the format, and keeps that header for the first nextEntry(). What it
 * learned about the format also decides how entryPath() names an item, and item() builds on that
 * name. The callbacks reach the reader through the pointer registered in open().
 */
#include "archivereader.h"

#include "filemode.h"
#include "sevenzipexception.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>

#include <archive.h>
#include <archive_entry.h>

namespace Lib7z {

namespace {
constexpr int ReadBlockSize = 256 * 1024;
}

// uselocale() changes the calling thread alone, so a reader belongs on the thread that made it,
// destruction included. If the system has no C.UTF-8, newlocale() gives null and the thread keeps
// its locale.
ArchiveReader::Utf8Locale::Utf8Locale()
    : m_locale(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0)))
{
    if (m_locale)
        m_previous = uselocale(m_locale);
}

ArchiveReader::Utf8Locale::~Utf8Locale()
{
    if (!m_locale)
        return;
    // The thread must be off this locale before it is freed.
    uselocale(m_previous);
    freelocale(m_locale);
}

ArchiveReader::ArchiveReader(QIODevice *device)
    : m_device(device)
    , m_buffer(ReadBlockSize, Qt::Uninitialized)
    , m_archive(archive_read_new())
{
    archive_read_support_format_7zip(m_archive);
    // The raw format lets a bare xz or lzma stream through as a single item. It bids lowest, so
    // real 7z input still goes to the 7z reader.
    archive_read_support_format_raw(m_archive);
    archive_read_support_filter_xz(m_archive);
    archive_read_support_filter_lzma(m_archive);
}

ArchiveReader::~ArchiveReader()
{
    archive_read_free(m_archive);
}

bool ArchiveReader::open()
{
    if (!m_device || !m_device->isReadable() || m_device->isSequential())
        return false;
    if (!m_device->seek(0))
        return false;
    archive_read_set_callback_data(m_archive, this);
    archive_read_set_read_callback(m_archive, &ArchiveReader::read);
    archive_read_set_seek_callback(m_archive, &ArchiveReader::seek);
    if (archive_read_open1(m_archive) != ARCHIVE_OK)
        return false;

    // The format is settled only by reading a header, so archive_format() is asked after this
    // call.
    const int result = archive_read_next_header(m_archive, &m_pending);
    // ARCHIVE_EOF is positive and passes this test as warnings do: an archive without items opens,
    // and nextEntry() then gives null at once.
    if (result < ARCHIVE_WARN)
        return false;
    m_atEnd = result == ARCHIVE_EOF;
    m_pendingValid = !m_atEnd;
    m_raw = archive_format(m_archive) == ARCHIVE_FORMAT_RAW;
    if (archive_format(m_archive) == ARCHIVE_FORMAT_7ZIP)
        return true;
    // The raw reader takes any input; only a recognised compression makes it an archive.
    return m_raw && isStreamWithFilter();
}

bool ArchiveReader::isStreamWithFilter() const
{
    // The list also counts the plain pass-through at its end, so uncompressed input runs through
    // the loop and yields false.
    for (int i = 0; i < archive_filter_count(m_archive); ++i) {
        const int code = archive_filter_code(m_archive, i);
        if (code == ARCHIVE_FILTER_XZ || code == ARCHIVE_FILTER_LZMA)
            return true;
    }
    return false;
}

archive_entry *ArchiveReader::nextEntry()
{
    if (m_pendingValid) {
        m_pendingValid = false;
        return m_pending;
    }
    if (m_atEnd || !m_pending)
        return nullptr;
    // The entry belongs to the archive handle, and this call reuses it: whatever a caller needs
    // from the previous item must be taken before asking for the next.
    const int result = archive_read_next_header(m_archive, &m_pending);
    if (result == ARCHIVE_EOF) {
        m_atEnd = true;
        return nullptr;
    }
    if (result < ARCHIVE_WARN) {
        throw SevenZipException(tr("Could not read the next archive item: %1")
            .arg(errorString()));
    }
    return m_pending;
}

QString ArchiveReader::entryPath(archive_entry *entry) const
{
    // A bare stream is named after its device: "logs.tar.xz" gives "logs.tar". A device that is no
    // file offers its object name, and "data" stands in when nothing is left.
    if (m_raw) {
        const QFileDevice *file = qobject_cast<const QFileDevice *>(m_device.data());
        const QString name = file ? file->fileName() : m_device->objectName();
        const QString base = QFileInfo(name).completeBaseName();
        return base.isEmpty() ? QStringLiteral("data") : base;
    }
    const char *utf8 = archive_entry_pathname_utf8(entry);
    if (!utf8)
        return QString();
    QString path = QString::fromUtf8(utf8);
    // Null is kept for unreadable names, so a readable but empty name must not be null.
    if (path.isNull())
        path = QLatin1String("");
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "a/b//" becomes "a/b", and a lone "/" becomes empty.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

ArchiveItem ArchiveReader::item(archive_entry *entry) const
{
    ArchiveItem item;
    item.path = entryPath(entry);
    item.isDirectory = archive_entry_filetype(entry) == AE_IFDIR;
    item.isSymbolicLink = archive_entry_filetype(entry) == AE_IFLNK;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
        item.size = quint64(archive_entry_size(entry));
    if (archive_entry_mtime_is_set(entry))
        item.modified = dateTimeFromUnix(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
    item.permissions = permissionsFromMode(int(archive_entry_perm(entry)));
    return item;
}

quint64 ArchiveReader::deviceSize() const
{
    return m_device ? quint64(qMax<qint64>(0, m_device->size())) : 0;
}

QString ArchiveReader::errorString() const
{
    const char *text = archive_error_string(m_archive);
    if (!text)
        return tr("not an archive of a supported format");
    return QString::fromUtf8(text);
}

ssize_t ArchiveReader::read(archive *handle, void *self, const void **buffer)
{
    auto *reader = static_cast<ArchiveReader *>(self);
    if (!reader->m_device) {
        archive_set_error(handle, EIO, "The archive device is gone");
        return -1;
    }
    *buffer = reader->m_buffer.constData();
    // A count of 0 tells libarchive that the data has ended.
    const qint64 count = reader->m_device->read(reader->m_buffer.data(), reader->m_buffer.size());
    if (count < 0) {
        archive_set_error(handle, EIO, "%s", reader->m_device->errorString().toUtf8().constData());
        return -1;
    }
    // Blocks read again after a seek count again, so the sum can exceed deviceSize().
    reader->m_bytesRead += quint64(count);
    return ssize_t(count);
}

std::int64_t ArchiveReader::seek(archive *, void *self, std::int64_t offset, int whence)
{
    auto *reader = static_cast<ArchiveReader *>(self);
    QIODevice *device = reader->m_device;
    if (!device)
        return ARCHIVE_FATAL;
    // With a device of 1000 bytes, offset -32 from SEEK_END gives 968.
    qint64 target = offset;
    if (whence == SEEK_CUR)
        target += device->pos();
    else if (whence == SEEK_END)
        target += device->size();
    else if (whence != SEEK_SET)
        return ARCHIVE_FATAL;
    // The end itself is a valid place: the readers look for trailers there.
    if (target < 0 || target > device->size() || !device->seek(target))
        return ARCHIVE_FATAL;
    return target;
}

} // namespace Lib7z
