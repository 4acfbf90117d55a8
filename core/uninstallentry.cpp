/*
 * Writes and removes the product's entry in the Windows list of installed programs. Both ways
 * build the key from AllUsers and ProductName in coreData, so these two must hold the same values
 * at removal as at registration, or another key is addressed. An empty ProductName ends either
 * with an Error.
 */
#include "packagemanagercore_p.h"

#include "error.h"
#include "qsettingswrapper.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace Vireo {

namespace {

// The product's key below the list: one key, whatever separators its name holds.
QString productKeyName(const QString &productName)
{
    QString name = productName;
    // A separator left in the name would open a nested key: "Tool/Pro\Suite" becomes
    // "Tool_Pro_Suite", one level below the list.
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return name;
}

} // namespace

QString PackageManagerCorePrivate::uninstallListKey() const
{
    // Exactly "true" selects the machine-wide list; an unset AllUsers or "True" means the current
    // user's.
    const bool allUsers = coreData.value(QStringLiteral("AllUsers"), QVariant()).toString() == QLatin1String("true");
    return (allUsers ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER"))
        + QLatin1String("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
}

QString PackageManagerCorePrivate::uninstallerRegistryKey() const
{
    const QString productName = coreData.value(QStringLiteral("ProductName"), QVariant()).toString();
    // Without a name the key would end at the list itself, which all programs share.
    if (productName.isEmpty())
        throw Error(PackageManagerCore::tr("ProductName should be set"));
    return uninstallListKey() + QLatin1Char('\\') + productKeyName(productName);
}

void PackageManagerCorePrivate::registerUninstaller()
{
    QSettingsWrapper entry(uninstallerRegistryKey(), QSettings::NativeFormat);
    const auto variable = [this](const char *name) {
        return coreData.value(QLatin1String(name), QVariant());
    };
    const QString tool = QDir::toNativeSeparators(uninstallerPath());
    entry.setValue(QStringLiteral("DisplayName"), variable("ProductName"));
    entry.setValue(QStringLiteral("DisplayVersion"), variable("ProductVersion"));
    entry.setValue(QStringLiteral("DisplayIcon"), tool);
    entry.setValue(QStringLiteral("Publisher"), variable("Publisher"));
    entry.setValue(QStringLiteral("UrlInfoAbout"), variable("Url"));
    entry.setValue(QStringLiteral("Comments"), variable("Title"));
    entry.setValue(QStringLiteral("InstallDate"), QDateTime::currentDateTime().toString());
    entry.setValue(QStringLiteral("InstallLocation"), QDir::toNativeSeparators(targetDir()));
    entry.setValue(QStringLiteral("UninstallString"), tool);
    // The same tool, started with a switch; NoModify is 0 below so that Windows offers this
    // command.
    entry.setValue(QStringLiteral("ModifyPath"), tool + QLatin1String(" --manage-packages"));
    entry.setValue(QStringLiteral("EstimatedSize"), QFileInfo(runningExecutablePath()).size());
    entry.setValue(QStringLiteral("NoModify"), 0);
    entry.setValue(QStringLiteral("NoRepair"), 1);
}

void PackageManagerCorePrivate::unregisterUninstaller()
{
    const QString key = uninstallerRegistryKey();
    // The key itself goes, not only what it holds.
    QSettingsWrapper list(uninstallListKey(), QSettings::NativeFormat);
    // The + 1 skips the backslash after the list's path, so for a product Demo the remaining name
    // is "Demo".
    list.remove(key.mid(uninstallListKey().size() + 1));
}

} // namespace Vireo
