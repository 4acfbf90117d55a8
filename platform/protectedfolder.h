#ifndef PLATFORM_PROTECTEDFOLDER_H
#define PLATFORM_PROTECTEDFOLDER_H

#include <QString>

namespace Platform {

// What makes a folder the one a run created: its real path and the file
// system's device and inode numbers, so that a folder moved away, replaced
// by another or by a link to another is told apart from it.
struct FolderIdentity
{
    QString canonicalPath;
    quint64 device = 0;
    quint64 inode = 0;

    bool isNull() const { return canonicalPath.isEmpty(); }
    bool operator==(const FolderIdentity &other) const
    {
        return canonicalPath == other.canonicalPath && device == other.device && inode == other.inode;
    }
    bool operator!=(const FolderIdentity &other) const { return !(*this == other); }

    // "device:inode", the form kept in records.
    QString deviceAndInode() const;
    // Null when the numbers do not parse or the path is empty.
    static FolderIdentity fromRecord(const QString &canonicalPath, const QString &deviceAndInode);
};

// The identity of the folder at path, not following a link at path itself;
// null for a link, a missing path or anything that is no folder.
FolderIdentity folderIdentity(const QString &path);

// "device:inode" of the file at path, not following a link; empty when it
// cannot be examined.
QString fileDeviceAndInode(const QString &path);

// Folders that no removal of an installation ever takes with everything in
// them, whatever a recorded operation says: the root folder, the home folder
// and every mount point (also when reached through a link).
bool isProtectedFolder(const QString &path);

// The one test before a folder is removed with what it holds: it is a real
// folder (not a link), it is not protected, and, when a record is given, it
// is still the folder that was recorded. A null record never matches. The
// reason for a refusal goes to whyNot.
bool mayRemoveFolder(const QString &path, const FolderIdentity &recorded, QString *whyNot = nullptr);
// The same test for a folder nobody recorded, such as a temporary folder
// this process made: only its shape is checked.
bool mayRemoveUnrecordedFolder(const QString &path, QString *whyNot = nullptr);

} // namespace Platform

#endif // PLATFORM_PROTECTEDFOLDER_H
