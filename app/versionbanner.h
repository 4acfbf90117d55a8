#ifndef VERSIONBANNER_H
#define VERSIONBANNER_H

#include <QString>

class QIODevice;

// The one-line banner with the framework version, commit id and build date,
// fixed when the executable is built.
QString versionBanner();

// Whether the device holds the banner's fixed text, as every keelson does;
// the position of the device is not kept.
bool carriesVersionBanner(QIODevice *device);

// What "--version" shows: the creation-time line when the creation time
// parses, then the banner.
QString versionText(const QString &creationTime);

// The installer's creation time; empty for the bare tool.
QString installerCreationTime();

#endif // VERSIONBANNER_H
