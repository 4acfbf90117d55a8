/*
 * Turns a failed authorization into a question: a critical message box shows the command to run as
 * root, and the answer comes back as a bool. install() registers one shared prompt with the
 * elevation client, which reaches it through the ServerStartPrompt interface.
 */
#include "messageboxserverstartprompt.h"

#include "fsengineclienthandler.h"
#include "messageboxhandler.h"

#include <QCoreApplication>

namespace Vireo {

namespace {

// Looks texts up under "FSEngineClientHandler", so they need translations in that context, not in
// one named after this class.
QString translated(const char *text)
{
    return QCoreApplication::translate("FSEngineClientHandler", text);
}

} // namespace

bool MessageBoxServerStartPrompt::askToStartByHand(const QString &commandLine)
{
    const QMessageBox::StandardButton button = MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(),
        QStringLiteral("Authorization Error"), translated("Could not get authorization."),
        translated("Could not get authorization that is needed for continuing the installation.\n"
                   "Either abort the installation or use the fallback solution by running\n%1\n"
                   "as root and then clicking ok.")
            .arg(commandLine),
        QMessageBox::Ok | QMessageBox::Abort, QMessageBox::Ok);
    return button == QMessageBox::Ok;
}

void MessageBoxServerStartPrompt::install()
{
    // Static because the client is given a bare pointer, which must stay valid after install()
    // returns.
    static MessageBoxServerStartPrompt prompt;
    FSEngineClientHandler::instance().setServerStartPrompt(&prompt);
}

} // namespace Vireo
