#include "elevatedserver.h"

#include "fsengineserver.h"
#include "handshake.h"
#include "keyfile.h"
#include "registrystore.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>
#include <unistd.h>

namespace Vireo {

namespace {

int fail(const QString &reason)
{
    std::fprintf(stderr, "%s\n",
        qPrintable(QCoreApplication::translate("FSEngineServer", "Cannot start the elevated server: %1").arg(reason)));
    return 1;
}

} // namespace

int runElevatedServer(const QStringList &arguments)
{
    if (arguments.size() < 5)
        return fail(QCoreApplication::translate("FSEngineServer", "expected a port, a key file and a registry folder."));

    // The system chooses the port, and the client learns it through the key file's private folder: a port
    // named on a command line could be read and taken first by any other user.
    if (arguments.at(2) != QLatin1String("0")) {
        return fail(QCoreApplication::translate("FSEngineServer",
            "the port is chosen by the system: expected 0, not \"%1\".").arg(arguments.at(2)));
    }

    const QString hiveFolder = arguments.at(4);
    if (!hiveFolder.startsWith(QLatin1Char('/')))
        return fail(QCoreApplication::translate("FSEngineServer", "the registry folder must be an absolute path."));

    const QString keyFile = arguments.at(3);
    QString keyError;
    uint keyOwner = 0;
    const QByteArray key = Platform::KeyFile::readAndRemove(keyFile, &keyError, &keyOwner);
    if (key.isEmpty())
        return fail(keyError);
    if (key.size() < Handshake::MinimumKeySize)
        return fail(QCoreApplication::translate("FSEngineServer", "the authorization key is too short."));

    Platform::RegistryStore::setUserHiveFolder(hiveFolder);

    QPointer<FSEngineServer> server = new FSEngineServer(0);
    if (!server->isListening()) {
        const QString reason = server->errorString();
        delete server;
        fail(QCoreApplication::translate("FSEngineServer", "cannot listen: %1").arg(reason));
        return ServerCannotListenExitCode;
    }
    QString portError;
    if (!Platform::KeyFile::writePort(keyFile, server->serverPort(), keyOwner, &portError)) {
        delete server;
        return fail(portError);
    }
    server->setAuthorizationKey(key);
    // The user who wrote the key file is the one served.
    server->setPeerUserId(keyOwner);
    // A setting for tests of the idle end: it never changes what a root server does.
    bool idleOk = false;
    const int idleTimeout = qEnvironmentVariableIntValue("ORLO_ELEVATED_SERVER_IDLE_MS", &idleOk);
    if (idleOk && idleTimeout > 0 && ::geteuid() != 0)
        server->setIdleTimeout(idleTimeout);
    QObject::connect(server, &QObject::destroyed, QCoreApplication::instance(), &QCoreApplication::quit);

    const int result = QCoreApplication::exec();
    delete server;
    if (FSEngineServer::runningConnectionCount() > 0) {
        // A connection thread is stuck beyond the shutdown wait: the root server ends regardless.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(result);
    }
    return result;
}

} // namespace Vireo
