/*
 * Translates permissions both ways through one table, so the two directions cannot drift apart,
 * and turns Unix times into UTC date-times.
 */
#include "filemode.h"

namespace Lib7z {

namespace {

const struct {
    int bit;
    QFileDevice::Permissions flags;
} PermissionTable[] = {
    { 0400, QFileDevice::ReadOwner | QFileDevice::ReadUser },
    { 0200, QFileDevice::WriteOwner | QFileDevice::WriteUser },
    { 0100, QFileDevice::ExeOwner | QFileDevice::ExeUser },
    { 040, QFileDevice::ReadGroup }, { 020, QFileDevice::WriteGroup }, { 010, QFileDevice::ExeGroup },
    { 04, QFileDevice::ReadOther }, { 02, QFileDevice::WriteOther }, { 01, QFileDevice::ExeOther },
};

} // namespace

// 0640 gives read and write for the owner (and the matching user flags) plus read for the group.
// Bits above the lowest nine, such as setuid, have no entry and are dropped.
QFileDevice::Permissions permissionsFromMode(int mode)
{
    QFileDevice::Permissions permissions;
    for (const auto &entry : PermissionTable) {
        if (mode & entry.bit)
            permissions |= entry.flags;
    }
    return permissions;
}

int modeFromPermissions(QFileDevice::Permissions permissions)
{
    int mode = 0;
    for (const auto &entry : PermissionTable) {
        // The owner flags alone decide: Qt fills the user flags only for the file's owner.
        if (permissions & (entry.flags & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)))
            mode |= entry.bit;
    }
    return mode;
}

QDateTime dateTimeFromUnix(time_t seconds, long nanoseconds)
{
    // Qt keeps milliseconds, so finer parts are cut off: 1 s and 2,500,000 ns become 1002 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds) * 1000 + nanoseconds / 1000000, Qt::UTC);
}

} // namespace Lib7z
