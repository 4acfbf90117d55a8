#ifndef WRENUPDATER_UPDATE_H
#define WRENUPDATER_UPDATE_H

#include "updateinfo.h"

#include <QUrl>
#include <QVariant>

namespace WrenUpdater {

// One package offered by an update source, as the update finder chose it:
// the source's priority and address and the package's record.
class Update
{
public:
    Update(int priority, const QUrl &sourceInfoUrl, const UpdateInfo &updateInfo);

    int priority() const;
    QUrl sourceInfoUrl() const;
    // The field of that element name, or the default.
    QVariant data(const QString &key, const QVariant &defaultValue = QVariant()) const;

private:
    int m_priority;
    QUrl m_sourceInfoUrl;
    UpdateInfo m_updateInfo;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_UPDATE_H
