#ifndef LIB7Z_FILEMODE_H
#define LIB7Z_FILEMODE_H

#include <QDateTime>
#include <QFileDevice>

#include <ctime>

namespace Lib7z {

// Unix permission bits (as archives store them) and Qt's permissions.
QFileDevice::Permissions permissionsFromMode(int mode);
int modeFromPermissions(QFileDevice::Permissions permissions);

QDateTime dateTimeFromUnix(time_t seconds, long nanoseconds);

} // namespace Lib7z

#endif // LIB7Z_FILEMODE_H
