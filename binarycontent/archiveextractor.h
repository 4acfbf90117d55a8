#ifndef LIB7Z_ARCHIVEEXTRACTOR_H
#define LIB7Z_ARCHIVEEXTRACTOR_H

#include "filetimes.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QFile;
class QIODevice;
struct archive_entry;

namespace Lib7z {

class ArchiveExtractorTree;
class ExtractedFile;
class ArchiveReader;
class ExtractCallback;

// One extraction of an archive below a target folder, in a single pass over
// the archive: each item is checked against what really is on disk before
// its data is written, each folder on the way is verified once, writes go
// through QFile, and the callback hears what happens. Each extraction has
// its own, so failure texts never cross between calls.
class ArchiveExtractor
{
    Q_DECLARE_TR_FUNCTIONS(Lib7z)

public:
    ArchiveExtractor(ExtractCallback *callback, const QString &targetDirectory);
    ~ArchiveExtractor();

    // Throws SevenZipException.
    void extract(QIODevice *archive);

private:
    Q_DISABLE_COPY(ArchiveExtractor)

    struct ItemTimes {
        bool isSet = false;
        Platform::FileTime accessed;
        Platform::FileTime modified;
    };
    struct FolderFixup {
        QString path; // real, relative to the root
        int mode;
        ItemTimes times;
    };
    enum class Resolution { Inside, Outside };

    void openRoot();
    QString checkedRelativePath(const QString &itemPath) const;
    void extractItem(ArchiveReader &reader, archive_entry *entry, int index);
    bool isInBackupFolder(const QString &realPath) const;
    QStringList prepareFolder(const QString &relativeFolder, const QString &itemPath);
    Resolution resolve(const QStringList &from, const QString &text, QStringList *resolved, int *firstMissing);
    void checkLink(const QString &relativePath, const QString &target, const QString &path);
    void checkReplaceable(const QString &relativePath, const QString &path) const;
    QString failureText(const QString &path) const;
    void writeFile(ArchiveReader &reader, archive_entry *entry, const QString &realPath, const QString &path);
    QString createPartial(const QString &realPath, int mode, std::unique_ptr<ExtractedFile> *file);
    bool prepareBackupFolder(const QString &realFolder);
    void replace(const QString &partial, const QString &realPath, const QString &path);
    void writeLink(const QString &realPath, const QString &path, const QString &target, const ItemTimes &times);
    void applyFolderFixups();
    static ItemTimes timesOf(archive_entry *entry);

    ExtractCallback *m_callback;
    QString m_targetDirectory;
    // The target's real path once it exists; every check is made below it.
    QString m_root;
    bool m_rootReady = false;
    quint64 m_total = 0;
    // Folders (relative to the target) known to lead to a real folder inside
    // it, with that folder's real path (relative to the root).
    QHash<QString, QString> m_verifiedFolders;
    // Relative paths of links that a check went through: replacing one would
    // change where an earlier item leads.
    QSet<QString> m_traversedLinks;
    QVector<FolderFixup> m_folderFixups;
    // Every write below the root goes through it.
    std::unique_ptr<ArchiveExtractorTree> m_tree;
    // Where replaced files are kept (relative to the root), and its folders
    // made so far.
    QString m_backupFolder;
    QSet<QString> m_preparedBackupFolders;
    int m_replacedFiles = 0;
};

} // namespace Lib7z

#endif // LIB7Z_ARCHIVEEXTRACTOR_H
