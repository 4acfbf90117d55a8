#include "updater.h"

#include "binarycontent.h"
#include "binaryformat.h"
#include "component.h"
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
    Vireo::setVerbose(verbose);
}

bool Updater::checkForUpdates()
{
    const BinaryContent content = BinaryContent::readAndRegister(QCoreApplication::applicationFilePath());
    if (content.magicMarker() == MagicInstallerMarker) {
        qDebug() << "Impossible to use an installer to check for updates!";
        return false;
    }
    PackageManagerCore core(content.magicMarker(), content.performedOperations());
    return printUpdates(core, std::cout);
}

bool Updater::printUpdates(PackageManagerCore &core, std::ostream &out)
{
    core.setUpdater();
    PackageManagerCore::setVirtualComponentsVisible(true);
    if (!core.fetchRemotePackagesTree())
        return false;

    const QList<Component *> components = core.updaterComponents();
    if (components.isEmpty()) {
        qDebug() << "There are currently no updates available.";
        return false;
    }

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("updates"));
    document.appendChild(root);
    for (const Component *component : components) {
        QDomElement update = document.createElement(QStringLiteral("update"));
        update.setAttribute(QStringLiteral("name"), component->value(QStringLiteral("DisplayName")));
        update.setAttribute(QStringLiteral("version"), component->value(QStringLiteral("Version")));
        update.setAttribute(QStringLiteral("size"), component->value(QStringLiteral("UncompressedSize")));
        root.appendChild(update);
    }
    out << document.toString(4).toLocal8Bit().constData() << std::endl;
    return true;
}

} // namespace Vireo
