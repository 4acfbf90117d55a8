/*
 * Holds the data behind UpdatesInfo: the parse methods write straight into its fields, and the
 * reference count from QSharedData lets copies share them.
 */
#ifndef WRENUPDATER_UPDATESINFO_P_H
#define WRENUPDATER_UPDATESINFO_P_H

#include "updatesinfo.h"

#include <QCoreApplication>
#include <QSharedData>

class QDomElement;

namespace WrenUpdater {

class UpdatesInfoData : public QSharedData
{
    Q_DECLARE_TR_FUNCTIONS(WrenUpdater::UpdatesInfoData)

public:
    // Stays so until the first parse, making a fresh UpdatesInfo invalid.
    int error = UpdatesInfo::NotReadError;
    QString errorMessage;
    QString fileName;
    QString applicationName;
    QString applicationVersion;
    QList<UpdateInfo> updateInfoList;

    void parseFile(const QString &fileName);
    bool parsePackageUpdateElement(const QDomElement &element);

private:
    void setInvalidContentError(const QString &detail);
};

} // namespace WrenUpdater

#endif // WRENUPDATER_UPDATESINFO_P_H
