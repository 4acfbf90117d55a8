#ifndef LIB7Z_ARCHIVEEXTRACTOR_H
#define LIB7Z_ARCHIVEEXTRACTOR_H

#include <QCoreApplication>
#include <QString>
#include <QVector>

class QFile;
class QIODevice;
struct archive_entry;

namespace Lib7z {

class ArchiveReader;
class ExtractCallback;

// One extraction of an archive below a target folder: checks every item's
// path, writes through QFile, and tells the callback what happens. Each
// extraction has its own, so failure texts never cross between calls.
class ArchiveExtractor
{
    Q_DECLARE_TR_FUNCTIONS(Lib7z)

public:
    ArchiveExtractor(ExtractCallback *callback, const QString &targetDirectory);

    // Throws SevenZipException.
    void extract(QIODevice *archive);

private:
    Q_DISABLE_COPY(ArchiveExtractor)

    struct FolderFixup {
        QString path;
        int mode;
    };

    quint64 totalSize(QIODevice *archive) const;
    QString checkedRelativePath(const QString &itemPath) const;
    void checkStaysInside(const QString &path) const;
    void extractItem(ArchiveReader &reader, archive_entry *entry);
    void removeExisting(const QString &path) const;
    void createLink(const QString &path, const QString &relativePath, archive_entry *entry);
    void writeData(ArchiveReader &reader, QFile *file, const QString &path);
    void finishFile(QFile *file, archive_entry *entry);
    void applyFolderFixups();

    ExtractCallback *m_callback;
    QString m_targetDirectory;
    quint64 m_total = 0;
    quint64 m_completed = 0;
    QVector<FolderFixup> m_folderFixups;
};

} // namespace Lib7z

#endif // LIB7Z_ARCHIVEEXTRACTOR_H
