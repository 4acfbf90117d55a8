/*
 * Turns the command line of the GUI start into settings of the core, in one pass from left to
 * right. Key=value pairs and the script path are also kept in the object, which the caller reads
 * after apply() has returned. A return of 1 leaves in place what earlier arguments have set;
 * nothing is rolled back.
 */
#include "guistartoptions.h"

#include "consoleoutput.h"
#include "loggableurl.h"
#include "packagemanagercore.h"
#include "repositorylistargument.h"
#include "settings.h"

#include <QFileInfo>
#include <QFont>

#include <iostream>

using Vireo::PackageManagerCore;

namespace {

bool isOneOf(const QString &argument, const char *option, const char *alias = nullptr)
{
    return argument == QLatin1String(option) || (alias && argument == QLatin1String(alias));
}

} // namespace

std::optional<int> GuiStartOptions::apply(PackageManagerCore &core, const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        if (argument.isEmpty())
            continue;

        // Tested before the options, so "--proxy=x" is stored under the key "--proxy" and does not
        // switch the proxy on.
        if (argument.contains(QLatin1Char('='))) {
            applyKeyValue(core, argument);
        } else if (isOneOf(argument, "--script", "Script")) {
            // Steps onto the value, which must name an existing file; a folder or a missing value
            // ends the start.
            ++i;
            if (i >= arguments.size() || !QFileInfo(arguments.at(i)).isFile())
                return 1;
            m_controlScript = arguments.at(i);
        } else if (isOneOf(argument, "--verbose", "-v")) {
            core.setVerbose(true);
        } else if (isOneOf(argument, "--proxy")) {
            core.settings().setProxyType(Vireo::Settings::SystemProxy);
        } else if (isOneOf(argument, "--show-virtual-components", "ShowVirtualComponents")) {
            QFont font;
            font.setItalic(true);
            PackageManagerCore::setVirtualComponentsFont(font);
            PackageManagerCore::setVirtualComponentsVisible(true);
        } else if (isOneOf(argument, "--updater", "Updater") && core.isUninstaller()) {
            // When the core is not an uninstaller this branch is not taken, and the option ends up
            // reported as unknown.
            core.setUpdater();
        } else if (isOneOf(argument, "--manage-packages", "ManagePackages") && core.isUninstaller()) {
            core.setPackageManager();
        } else if (isOneOf(argument, "--addTempRepository", "--setTempRepository")) {
            // The index moves first, so the helper starts at the option's value and not at the
            // option itself.
            ++i;
            const QStringList repositories = repositoryListArgument(i, arguments);
            if (repositories.isEmpty())
                return 1;
            // True only for --setTempRepository; both options share the parsing.
            core.setTemporaryRepositories(repositories, argument == QLatin1String("--setTempRepository"));
        } else if (isOneOf(argument, "--addRepository")) {
            ++i;
            const QStringList repositories = repositoryListArgument(i, arguments);
            if (repositories.isEmpty())
                return 1;
            core.addUserRepositories(repositories);
        } else if (isOneOf(argument, "--no-force-installations")) {
            PackageManagerCore::setNoForceInstallation(true);
        } else if (isOneOf(argument, "--create-offline-repository")) {
            PackageManagerCore::setCreateLocalRepositoryFromBinary(true);
        } else {
            std::cerr << "Unknown option: " << Vireo::loggableText(argument) << std::endl;
        }
    }
    return std::nullopt;
}

// The value ends at the next "=", so "a=b=c" sets a to b.
void GuiStartOptions::applyKeyValue(PackageManagerCore &core, const QString &argument)
{
    const QString key = argument.section(QLatin1Char('='), 0, 0);
    const QString value = argument.section(QLatin1Char('='), 1, 1);
    // A repeated key replaces the earlier value; "a=" stores an empty one.
    m_managerParams.insert(key, value);
    core.setValue(key, value);
}
