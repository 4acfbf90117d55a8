#ifndef WRENUPDATER_PACKAGEINFO_H
#define WRENUPDATER_PACKAGEINFO_H

#include <QDate>
#include <QString>
#include <QStringList>

namespace WrenUpdater {

// One installed package as the installed-packages record keeps it.
struct PackageInfo
{
    QString name;
    QString pixmap;
    QString title;
    QString description;
    QString version;
    QString inheritVersionFrom;
    QStringList dependencies;
    QDate lastUpdateDate;
    QDate installDate;
    bool forcedInstallation = false;
    bool virtualComponent = false;
    quint64 uncompressedSize = 0;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_PACKAGEINFO_H
