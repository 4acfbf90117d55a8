#ifndef LIB7Z_ARCHIVEITEM_H
#define LIB7Z_ARCHIVEITEM_H

#include <QDateTime>
#include <QFileDevice>
#include <QString>

namespace Lib7z {

// One item of an archive as listed, without its data.
struct ArchiveItem {
    QString path;
    bool isDirectory = false;
    bool isSymbolicLink = false;
    quint64 size = 0;
    QDateTime modified;
    QFileDevice::Permissions permissions;
};

} // namespace Lib7z

#endif // LIB7Z_ARCHIVEITEM_H
