#ifndef WRENUPDATER_UPDATEINFO_H
#define WRENUPDATER_UPDATEINFO_H

#include <QHash>
#include <QString>
#include <QVariant>

namespace WrenUpdater {

// One package of a repository's update list: the texts of its elements keyed
// by element name, "ReleaseNotes" as a QUrl and "Licenses" as a hash from
// licence name to file name.
struct UpdateInfo
{
    QHash<QString, QVariant> data;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_UPDATEINFO_H
