#ifndef PLATFORM_CONFINEDFOLDER_H
#define PLATFORM_CONFINEDFOLDER_H

#include "filetimes.h"

#include <QString>

#include <functional>

namespace Platform {

// A folder whose items are opened and made without following any link on
// the way: every path is resolved by the system below the folder, and a link
// anywhere on it (a folder swapped for a link after it was checked) makes the
// call fail instead of leading elsewhere. Paths are relative, '/'-separated,
// and name real folders (no link, no "..").
//
// Failures return false (or -1) and leave errno; errorString() tells it.
class ConfinedFolder
{
public:
    enum class Kind { Missing, File, Folder, Link, Other };

    ConfinedFolder() = default;
    ~ConfinedFolder();

    // The root itself may be reached through links.
    bool open(const QString &root);
    bool isOpen() const { return m_root >= 0; }

    // A new file, write-only; mode is taken as O_CREAT takes it (the umask
    // applies). Returns the descriptor, which the caller closes.
    int createFile(const QString &path, int mode);
    // An existing file, read-only; a link at its name is not followed.
    int openFile(const QString &path);
    bool makeFolder(const QString &path);
    // Puts from at to in one step, replacing a file or link there.
    bool rename(const QString &from, const QString &to);
    bool hardLink(const QString &existing, const QString &link);
    bool makeLink(const QString &path, const QByteArray &text);
    // A file or link; never what a link points to.
    bool removeFile(const QString &path);
    bool removeFolder(const QString &path);
    // Of the item itself, a link too.
    bool setTimes(const QString &path, const FileTime &accessed, const FileTime &modified);
    // Of a file or folder; a link is refused.
    bool setMode(const QString &path, int mode);
    Kind kindOf(const QString &path);

    int lastError() const { return m_error; }
    QString errorString() const;

private:
    Q_DISABLE_COPY(ConfinedFolder)

    // Opens path below the root, every component without following links.
    int openBeneath(const QString &path, int flags, int mode = 0);
    // The folder that holds path, and path's last component.
    int openParent(const QString &path, QByteArray *name);
    // Runs a call that takes two (folder, name) pairs on the parents of both.
    bool betweenParents(const QString &from, const QString &to,
        const std::function<int(int, const char *, int, const char *)> &call);
    bool fail();

    int m_root = -1;
    int m_error = 0;
};

} // namespace Platform

#endif // PLATFORM_CONFINEDFOLDER_H
