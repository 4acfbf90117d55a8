#ifndef LIB7Z_ARCHIVEEXTRACTORTREE_H
#define LIB7Z_ARCHIVEEXTRACTORTREE_H

#include "confinedfolder.h"
#include "filetimes.h"

#include <QFile>
#include <QString>

#include <memory>

namespace Lib7z {

// What an extraction does on disk, below its target: every path is relative
// to the target's real folder and holds no link, and no call follows one.
// Here, through a folder opened once and the system's link-refusing walks;
// while the elevated server serves the files, through its file engine.
class ArchiveExtractorTree
{
public:
    enum class Created { New, Exists, Failed };
    using Kind = Platform::ConfinedFolder::Kind;

    // False (errorString() tells why) when the root cannot be opened.
    bool open(const QString &root);
    QString rootPath() const { return m_root; }

    // A new file, write-only, unbuffered; its permissions are mode without
    // the umask. Exists when something has that name already.
    Created createFile(const QString &path, int mode, std::unique_ptr<QFile> *file);
    bool makeFolder(const QString &path);
    // Puts from at to in one step, replacing a file or link there.
    bool rename(const QString &from, const QString &to);
    // A second name for the file (or link) at existing; false where the file
    // system refuses hard links.
    bool hardLink(const QString &existing, const QString &link);
    // A copy of the file or link at existing, made exclusively at to.
    bool copy(const QString &existing, const QString &to);
    bool makeLink(const QString &path, const QString &text);
    bool remove(const QString &path);
    bool setTimes(const QString &path, const Platform::FileTime &accessed, const Platform::FileTime &modified);
    bool setMode(const QString &path, int mode);
    Kind kindOf(const QString &path);

    // The reason of the last failure, as the system tells it.
    QString errorString() const { return m_error; }
    // Whether the last failure was a folder on the way that became a link.
    bool failedOnLink() const { return m_failedOnLink; }

private:
    QString absolute(const QString &path) const;
    bool fail();
    bool fail(const QString &reason);

    Platform::ConfinedFolder m_folder;
    QString m_root;
    bool m_forwarded = false;
    QString m_error;
    bool m_failedOnLink = false;
};

} // namespace Lib7z

#endif // LIB7Z_ARCHIVEEXTRACTORTREE_H
