#ifndef LIB7Z_ARCHIVEREADER_H
#define LIB7Z_ARCHIVEREADER_H

#include "archiveitem.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <locale.h>
#include <sys/types.h>

class QIODevice;
struct archive;
struct archive_entry;

namespace Lib7z {

// A libarchive reader over a Qt device, from the device's start: 7z
// archives, and xz or lzma streams (their one item named after the archive).
class ArchiveReader
{
    Q_DECLARE_TR_FUNCTIONS(Lib7z)

public:
    explicit ArchiveReader(QIODevice *device);
    ~ArchiveReader();

    // Opens the archive and reads the first header; false when the device
    // holds no archive of a supported format (errorString() tells why).
    bool open();

    // The next item, or null at the end; throws SevenZipException on a
    // damaged header. The first call returns the header read by open().
    archive_entry *nextEntry();

    // The item's path as stored, with '\' turned into '/'; a null string
    // when the stored name cannot be read.
    QString entryPath(archive_entry *entry) const;

    // Bytes read from the device so far, and the device's size.
    quint64 bytesRead() const { return m_bytesRead; }
    quint64 deviceSize() const;

    ArchiveItem item(archive_entry *entry) const;

    archive *handle() const { return m_archive; }
    QString errorString() const;

private:
    Q_DISABLE_COPY(ArchiveReader)

    static ssize_t read(archive *, void *self, const void **buffer);
    static std::int64_t seek(archive *, void *self, std::int64_t offset, int whence);

    bool isStreamWithFilter() const;

    // Names are read as UTF-8 whatever the process locale: libarchive
    // converts stored names to the locale of the thread that reads.
    class Utf8Locale
    {
    public:
        Utf8Locale();
        ~Utf8Locale();

    private:
        Q_DISABLE_COPY(Utf8Locale)
        locale_t m_locale = locale_t(0);
        locale_t m_previous = locale_t(0);
    };

    Utf8Locale m_utf8Locale;
    QPointer<QIODevice> m_device;
    QByteArray m_buffer;
    archive *m_archive = nullptr;
    archive_entry *m_pending = nullptr;
    bool m_pendingValid = false;
    bool m_atEnd = false;
    bool m_raw = false;
    quint64 m_bytesRead = 0;
};

} // namespace Lib7z

#endif // LIB7Z_ARCHIVEREADER_H
