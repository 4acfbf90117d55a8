#ifndef WRENUPDATER_UPDATESOURCEINFO_H
#define WRENUPDATER_UPDATESOURCEINFO_H

#include <QMetaType>
#include <QString>
#include <QUrl>

namespace WrenUpdater {

// A place that holds an update list, with the priority by which the update
// sources are ordered. The priority takes no part in equality.
struct UpdateSourceInfo
{
    QString name;
    QString title;
    QString description;
    QUrl url;
    int priority = -1;

    bool operator==(const UpdateSourceInfo &other) const
    {
        return name == other.name && title == other.title && description == other.description && url == other.url;
    }
    bool operator!=(const UpdateSourceInfo &other) const { return !(*this == other); }
};

} // namespace WrenUpdater

Q_DECLARE_METATYPE(WrenUpdater::UpdateSourceInfo)

#endif // WRENUPDATER_UPDATESOURCEINFO_H
