/*
 * Checks for updates by reading the running executable's binary content, building a core from it
 * and letting printUpdates() fetch the repositories and write the result. Failures come back as
 * CheckFailed with a text in m_error.
 */
#include "updater.h"

#include "binarycontent.h"
#include "binaryformat.h"
#include "component.h"
#include "error.h"
#include "init.h"
#include "packagemanagercore.h"
#include "verbose.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDomDocument>

#include <iostream>
#include <memory>

namespace Vireo {

Updater::Updater()
{
    init();
}

void Updater::setVerbose(bool verbose)
{
    // The qualifier is needed: without it the call would find this member and recurse without end.
    Vireo::setVerbose(verbose);
}

Updater::Result Updater::checkForUpdates()
{
    // Clears the text of an earlier check, so that errorString() speaks of this one.
    m_error.clear();
    try {
        const BinaryContent content = BinaryContent::readAndRegister(QCoreApplication::applicationFilePath());
        // Tested before a core exists, so an installer is turned away without any repository being
        // read.
        if (content.magicMarker() == MagicInstallerMarker) {
            m_error = QStringLiteral("Impossible to use an installer to check for updates!");
            qDebug().noquote() << m_error;
            return CheckFailed;
        }
        PackageManagerCore core(content.magicMarker(), content.performedOperations());
        return printUpdates(core, std::cout, &m_error);
    } catch (const Error &error) {
        // Only Error becomes a result here; other exceptions pass on to the caller.
        m_error = error.message();
        return CheckFailed;
    }
}

Updater::Result Updater::printUpdates(PackageManagerCore &core, std::ostream &out, QString *error)
{
    // Both settings come before the fetch. The second is a static call, so it is not tied to this
    // core.
    core.setUpdater();
    PackageManagerCore::setVirtualComponentsVisible(true);
    // A repository that cannot be read is no answer: a calling script must
    // tell it from "nothing to update".
    if (!core.fetchRemotePackagesTree()) {
        if (error) {
            *error = core.error().isEmpty() ? QStringLiteral("The repositories could not be read.")
                                            : core.error();
        }
        return CheckFailed;
    }

    const QList<Component *> components = core.updaterComponents();
    // Nothing is written to out in this case; the caller learns it from the result alone.
    if (components.isEmpty()) {
        qDebug() << "There are currently no updates available.";
        return NoUpdates;
    }

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("updates"));
    document.appendChild(root);
    for (const Component *component : components) {
        QDomElement update = document.createElement(QStringLiteral("update"));
        // The document escapes attribute values when it is turned into text, so a display name
        // with quotes or an ampersand needs no treatment here.
        update.setAttribute(QStringLiteral("name"), component->value(QStringLiteral("DisplayName")));
        update.setAttribute(QStringLiteral("version"), component->value(QStringLiteral("Version")));
        update.setAttribute(QStringLiteral("size"), component->value(QStringLiteral("UncompressedSize")));
        root.appendChild(update);
    }
    // The temporary byte array lives until the end of the statement, which keeps constData() valid
    // during the write.
    out << document.toString(4).toLocal8Bit().constData() << std::endl;
    return UpdatesFound;
}

} // namespace Vireo
