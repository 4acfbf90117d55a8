#ifndef LIB7Z_ARCHIVEWRITER_H
#define LIB7Z_ARCHIVEWRITER_H

#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include <sys/types.h>

class QFileInfo;
class QIODevice;
struct archive;

namespace Lib7z {

// Writes a 7z archive (LZMA2) of files, folders and links into a device.
// Every method throws SevenZipException.
class ArchiveWriter
{
    Q_DECLARE_TR_FUNCTIONS(Lib7z)

public:
    explicit ArchiveWriter(QIODevice *output);
    ~ArchiveWriter();

    void open();
    // Adds the file, link or folder at path under the name given, folders
    // with everything below them.
    void addPath(const QString &path, const QString &name);
    void close();

private:
    Q_DISABLE_COPY(ArchiveWriter)

    static ssize_t write(archive *, void *self, const void *buffer, size_t length);
    void addEntry(const QFileInfo &info, const QString &name);
    [[noreturn]] void fail(const QString &context) const;

    QPointer<QIODevice> m_output;
    archive *m_archive = nullptr;
};

} // namespace Lib7z

#endif // LIB7Z_ARCHIVEWRITER_H
