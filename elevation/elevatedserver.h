#ifndef VIREO_ELEVATEDSERVER_H
#define VIREO_ELEVATEDSERVER_H

#include <QStringList>

namespace Vireo {

// The server mode of keelson: the program, "--startserver", 0 (the port is the system's choice), the path of
// the key file and the folder of the user's registry hive. Reads and removes the key file, listens on 127.0.0.1
// on a port the system assigns, writes that port into the port file beside the key file (platform/keyfile.h)
// and runs the application's event loop until the server shuts down or falls idle. Needs the application
// object; returns the exit code (1 with a message on standard error when the arguments, the key or the port
// file cannot be used).
int runElevatedServer(const QStringList &arguments);

// The exit code of a server that could not listen, so that the client can
// try again.
constexpr int ServerCannotListenExitCode = 3;

} // namespace Vireo

#endif // VIREO_ELEVATEDSERVER_H
