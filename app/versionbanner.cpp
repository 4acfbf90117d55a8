#include "versionbanner.h"

#include "buildinfo.h"

#include <QDateTime>

QString versionBanner()
{
    return QStringLiteral("Orlo Version: \"%1\", Keelson SHA1: \"%2\", Build date: \"%3\".")
        .arg(QLatin1String(ORLO_FRAMEWORK_VERSION), QLatin1String(ORLO_GIT_SHA), QLatin1String(__DATE__));
}

QString versionText(const QString &creationTime)
{
    QString text;
    if (QDateTime::fromString(creationTime, QStringLiteral("yyyy-MM-dd - HH:mm:ss")).isValid())
        text = QLatin1String("Installer creation time: ") + creationTime + QLatin1Char('\n');
    return text + versionBanner();
}

QString installerCreationTime()
{
    return QLatin1String(ORLO_INSTALLER_CREATION_TIME);
}
