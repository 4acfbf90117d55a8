/*
 * Streams files, folders and links through libarchive into a Qt device as one 7z archive. The
 * calls run open(), addPath() for each source, then close(), which reports errors in finishing the
 * archive; the destructor ignores the result of freeing the handle. addPath() walks a folder and
 * passes each item to addEntry(), which writes a header and, for a plain file, its data block by
 * block. libarchive's failures end in fail(), which throws the handle's last error text.
 */
#include "archivewriter.h"

#include "filemode.h"
#include "filetimes.h"
#include "symboliclink.h"
#include "sevenzipexception.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace Lib7z {

namespace {

constexpr qint64 CopyBlockSize = 256 * 1024;

using EntryPointer = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

// An invalid time leaves the field unset. 1500 ms, for example, becomes 1 second and 500000000
// nanoseconds.
void setTime(archive_entry *entry, const QDateTime &time, void (*setter)(archive_entry *, time_t, long))
{
    if (!time.isValid())
        return;
    const qint64 msecs = time.toMSecsSinceEpoch();
    setter(entry, time_t(msecs / 1000), long(msecs % 1000) * 1000000);
}

} // namespace

ArchiveWriter::ArchiveWriter(QIODevice *output)
    : m_output(output)
    , m_archive(archive_write_new())
{
}

ArchiveWriter::~ArchiveWriter()
{
    archive_write_free(m_archive);
}

void ArchiveWriter::open()
{
    if (archive_write_set_format_7zip(m_archive) != ARCHIVE_OK
        || archive_write_set_format_option(m_archive, "7zip", "compression", "lzma2") != ARCHIVE_OK) {
        fail(tr("Could not load codecs"));
    }
    // No padding after the archive's end.
    archive_write_set_bytes_per_block(m_archive, 0);
    // No open or close callback is given: the device must already be open, and it stays open after
    // close().
    if (archive_write_open(m_archive, this, nullptr, &ArchiveWriter::write, nullptr) != ARCHIVE_OK)
        fail(QString());
}

void ArchiveWriter::addPath(const QString &path, const QString &name)
{
    const QFileInfo info(path);
    // The folder's own entry goes in before its contents. A link to a folder is stored as a link
    // and not walked; isDir() follows links, hence the second test.
    addEntry(info, name);
    if (!info.isDir() || info.isSymLink())
        return;
    // Relative names come only from absolute paths: QDir::relativeFilePath
    // hands a relative path back unchanged, which would store every item
    // under the folder's path as given.
    const QString root = info.absoluteFilePath();
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        // With path /src/app and name "app", the file /src/app/bin/x is stored as "app/bin/x".
        addEntry(it.fileInfo(), name + QLatin1Char('/') + base.relativeFilePath(it.filePath()));
    }
}

void ArchiveWriter::addEntry(const QFileInfo &info, const QString &name)
{
    // The smart pointer frees the entry on the early returns and on each throw below.
    EntryPointer entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
    archive_entry_set_perm(entry.get(), mode_t(modeFromPermissions(info.permissions())));
    // The item's own times (a link's, not its target's) to the nanosecond.
    Platform::FileTime accessed;
    Platform::FileTime modified;
    if (Platform::readPathTimes(info.filePath(), &accessed, &modified)) {
        archive_entry_set_mtime(entry.get(), modified.seconds, modified.nanoseconds);
        archive_entry_set_atime(entry.get(), accessed.seconds, accessed.nanoseconds);
    } else {
        setTime(entry.get(), info.fileTime(QFileDevice::FileModificationTime), &archive_entry_set_mtime);
        setTime(entry.get(), info.fileTime(QFileDevice::FileAccessTime), &archive_entry_set_atime);
    }
    // The 7z format has a creation time, which libarchive takes from the entry's ctime field, so
    // the birth time goes there.
    setTime(entry.get(), info.fileTime(QFileDevice::FileBirthTime), &archive_entry_set_ctime);

    // Links are tested first because isDir() and isFile() answer for the target: a link to a
    // folder would otherwise be stored as a folder.
    if (info.isSymLink()) {
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink_utf8(entry.get(), Platform::symbolicLinkTarget(info.filePath()).toUtf8().constData());
    } else if (info.isDir()) {
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
    } else if (info.isFile()) {
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), info.size());
    } else if (!info.exists()) {
        // A dangling link also counts as not existing, but it was already taken as a link above.
        throw SevenZipException(tr("Could not add %1 to the archive: it does not exist")
            .arg(info.filePath()));
    } else {
        return; // sockets, pipes and devices have no place in an archive
    }
    // Mere warnings are let through; only results worse than ARCHIVE_WARN stop the archive.
    if (archive_write_header(m_archive, entry.get()) < ARCHIVE_WARN)
        fail(info.filePath());
    if (!info.isFile() || info.isSymLink())
        return;

    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        throw SevenZipException(tr("Cannot open file %1 for reading: %2")
            .arg(file.fileName(), file.errorString()));
    }
    QByteArray buffer(int(CopyBlockSize), Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(buffer.data(), buffer.size());
        if (count < 0) {
            throw SevenZipException(tr("Read failed after %1 bytes: %2")
                .arg(file.pos()).arg(file.errorString()));
        }
        if (count == 0)
            break;
        if (archive_write_data(m_archive, buffer.constData(), size_t(count)) < 0)
            fail(info.filePath());
    }
}

void ArchiveWriter::close()
{
    // The archive's index goes out only now, so a full or failing device may show up here first.
    // Unlike for headers, even a warning counts as failure.
    if (archive_write_close(m_archive) != ARCHIVE_OK)
        fail(QString());
}

void ArchiveWriter::fail(const QString &context) const
{
    // With both parts the message reads "context: text"; with one of them missing, the other
    // stands alone.
    const char *text = archive_error_string(m_archive);
    QString message = text ? QString::fromUtf8(text) : QString();
    if (!context.isEmpty())
        message = message.isEmpty() ? context : context + QLatin1String(": ") + message;
    throw SevenZipException(message);
}

ssize_t ArchiveWriter::write(archive *handle, void *self, const void *buffer, size_t length)
{
    auto *writer = static_cast<ArchiveWriter *>(self);
    QIODevice *output = writer->m_output;
    if (!output) {
        archive_set_error(handle, EIO, "No device set for output stream");
        return -1;
    }
    // A short count is passed on as it is, and libarchive offers the remaining bytes again.
    const qint64 written = output->write(static_cast<const char *>(buffer), qint64(length));
    if (written < 0) {
        // The text goes through "%s" because a percent sign in it would otherwise be taken as a
        // format.
        archive_set_error(handle, EIO, "%s", output->errorString().toUtf8().constData());
        return -1;
    }
    return ssize_t(written);
}

} // namespace Lib7z
