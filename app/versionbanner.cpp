/*
 * Builds the version banner from a template and searches other executables for that same template,
 * so both sides depend on BannerFormat.
 */
#include "versionbanner.h"

#include "buildinfo.h"

#include <QByteArrayMatcher>
#include <QDateTime>
#include <QIODevice>

namespace {

// Kept as plain bytes in the executable, where a new base is looked for it.
const char BannerFormat[] = "Orlo Version: \"%1\", Keelson SHA1: \"%2\", Build date: \"%3\".";

} // namespace

QString versionBanner()
{
    // One call with three values fills the places in a single pass, so a "%2" inside a value stays
    // as it is.
    return QString::fromLatin1(BannerFormat)
        .arg(QLatin1String(ORLO_FRAMEWORK_VERSION), QLatin1String(ORLO_GIT_SHA), QLatin1String(__DATE__));
}

bool carriesVersionBanner(QIODevice *device)
{
    // The unfilled template is the pattern, "%1" included. Changing its text means executables
    // with the old text no longer match.
    const QByteArray banner(BannerFormat);
    const QByteArrayMatcher matcher(banner);
    if (!device->seek(0))
        return false;
    QByteArray window;
    for (;;) {
        const QByteArray chunk = device->read(1024 * 1024);
        if (chunk.isEmpty())
            return false;
        window += chunk;
        if (matcher.indexIn(window) >= 0)
            return true;
        // Keeps one byte less than the pattern, enough to find a banner split between two chunks.
        window = window.right(banner.size() - 1);
    }
}

QString versionText(const QString &creationTime)
{
    QString text;
    // An empty time does not parse, so the banner then stands alone.
    if (QDateTime::fromString(creationTime, QStringLiteral("yyyy-MM-dd - HH:mm:ss")).isValid())
        text = QLatin1String("Installer creation time: ") + creationTime + QLatin1Char('\n');
    return text + versionBanner();
}

QString installerCreationTime()
{
    return QLatin1String(ORLO_INSTALLER_CREATION_TIME);
}
