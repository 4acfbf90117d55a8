#ifndef VIREO_NETWORKSETTINGSFILE_H
#define VIREO_NETWORKSETTINGSFILE_H

#include "repository.h"

#include <QNetworkProxy>
#include <QSet>

class QIODevice;
class QXmlStreamReader;

namespace Vireo {

class Settings;

// "network.xml" beside a maintenance tool: the proxy type, the FTP and HTTP
// proxies and the user's own repositories. Passwords are stored protected;
// a password stored in the clear by an earlier version is still read.

// Reads the children of the element the reader stands on as a proxy; unknown
// children are skipped. The proxy is always of type HTTP proxy.
QNetworkProxy readProxyElement(QXmlStreamReader &reader);

// Reads the "Repository" children of the element the reader stands on.
QSet<Repository> readRepositoryElements(QXmlStreamReader &reader, bool isDefault);

// Applies what the document holds to the settings, up to the first XML error,
// which goes to the debug log; what was applied before it stays applied.
void readNetworkSettings(QIODevice *device, Settings &settings);

// True when the document holds an XML error, so that reading it stopped
// before the end. An empty document holds nothing to lose and is not damaged.
bool networkSettingsDamaged(QIODevice *device);

// Writes the whole document; false when the device refused the data.
bool writeNetworkSettings(QIODevice *device, const Settings &settings);

} // namespace Vireo

#endif // VIREO_NETWORKSETTINGSFILE_H
