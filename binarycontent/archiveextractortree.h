#ifndef LIB7Z_ARCHIVEEXTRACTORTREE_H
#define LIB7Z_ARCHIVEEXTRACTORTREE_H

#include "confinedfolder.h"
#include "filetimes.h"

#include <QIODevice>

#include <cerrno>
#include <QString>

#include <memory>

class FSEngineClient;

namespace Lib7z {

// A new file of an extraction, open for writing.
class ExtractedFile : public QIODevice
{
public:
    bool isSequential() const override { return false; }
    // Sets the file's size (a sparse file may end in a hole).
    virtual bool resize(qint64 size) = 0;
    // Of the open file; false where the system cannot set them.
    virtual bool setTimes(const Platform::FileTime &accessed, const Platform::FileTime &modified) = 0;
    // Closes it; false (errorString() tells why) when the data did not all
    // reach the file.
    virtual bool finish() = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// What an extraction does on disk, below its target: every path is relative
// to the target's real folder and names real folders, and no call follows a
// link on it, so that a folder swapped for a link fails the call instead of
// leading elsewhere. Here through a folder opened once; while the elevated
// server serves the target, through its calls that do the same there.
class ArchiveExtractorTree
{
public:
    enum class Created { New, Exists, Failed };
    using Kind = Platform::ConfinedFolder::Kind;

    ArchiveExtractorTree();
    ~ArchiveExtractorTree();

    // False (errorString() tells why) when the root cannot be opened.
    bool open(const QString &root);

    // A new file, made exclusively; its permissions are mode without the
    // umask. Exists when something has that name already.
    Created createFile(const QString &path, int mode, std::unique_ptr<ExtractedFile> *file);
    bool makeFolder(const QString &path);
    // Puts from at to in one step, replacing a file or link there.
    bool rename(const QString &from, const QString &to);
    // A second name for the file (or link) at existing; false where the file
    // system refuses hard links.
    bool hardLink(const QString &existing, const QString &link);
    // A copy of the file or link at existing, made exclusively at to, with
    // its permissions and times.
    bool copy(const QString &existing, const QString &to);
    bool makeLink(const QString &path, const QString &text);
    bool remove(const QString &path);
    bool setTimes(const QString &path, const Platform::FileTime &accessed, const Platform::FileTime &modified);
    bool setMode(const QString &path, int mode);
    Kind kindOf(const QString &path);

    // The reason of the last failure, as the system tells it.
    QString errorString() const;
    int lastError() const { return m_error; }
    // Whether the last failure was a folder on the way that is a link.
    bool failedOnLink() const { return m_error == ELOOP || m_error == EXDEV; }

private:
    Q_DISABLE_COPY(ArchiveExtractorTree)

    QString absolute(const QString &path) const;
    bool fail(int error);
    bool forwardedCall(const char *call, const QString &path, const QByteArray &second = QByteArray(),
        int mode = 0, const Platform::FileTime &accessed = {}, const Platform::FileTime &modified = {},
        qint32 *result = nullptr);

    Platform::ConfinedFolder m_folder;
    QString m_root;
    // Set while the elevated server serves the root.
    std::unique_ptr<FSEngineClient> m_forwarded;
    int m_error = 0;
};

} // namespace Lib7z

#endif // LIB7Z_ARCHIVEEXTRACTORTREE_H
