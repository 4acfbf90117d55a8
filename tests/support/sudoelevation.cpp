/*
 * Switches the file engine client to a server started through sudo, and back. The launcher and the
 * automatic answer are set before the handler is activated, so they already hold if authorization
 * fails then. deactivateElevation() does not undo these two.
 */
#include "sudoelevation.h"

#include "fsengineclienthandler.h"
#include "messageboxhandler.h"

bool activateElevationThroughSudo(const QString &keelson)
{
    qputenv("ORLO_ELEVATION_LAUNCHER", "sudo");
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("Authorization Error"),
                                                             QMessageBox::Abort);
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.init();
    handler.setStartServerCommand(keelson, { QStringLiteral("--startserver"), QStringLiteral("0") }, true);
    handler.setActive(true);
    return handler.isActive();
}

void deactivateElevation()
{
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.setActive(false);
    handler.maybeStopServer();
}
