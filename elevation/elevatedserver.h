#ifndef VIREO_ELEVATEDSERVER_H
#define VIREO_ELEVATEDSERVER_H

#include <QStringList>

namespace Vireo {

// The server mode of keelson: the program, "--startserver", the port, the path of the key file and the folder
// of the user's registry hive. Reads and removes the key file, listens on 127.0.0.1 and runs the application's
// event loop until the server shuts down or falls idle. Needs the application object; returns the exit code
// (1 with a message on standard error when the arguments, the key or the port cannot be used).
int runElevatedServer(const QStringList &arguments);

// The exit code of a server that could not listen on its port, so that the
// client can try again on another.
constexpr int ServerCannotListenExitCode = 3;

} // namespace Vireo

#endif // VIREO_ELEVATEDSERVER_H
