// The core's fetch of the package tree: the components of each mode made from
// the repository packages and the installed ones, replacements, essential
// updates and display versions.
#include "packagemanagercore.h"

#include "commaregexp.h"
#include "compareversion.h"
#include "component.h"
#include "error.h"
#include "filedownloaderfactory.h"
#include "getrepositoriesmetainfojob.h"
#include "messageboxhandler.h"
#include "packageinfo.h"
#include "packagemanagercore_p.h"
#include "packagemanagerproxyfactory.h"
#include "repository.h"
#include "update.h"
#include "verbose.h"

#include <QDate>
#include <QDebug>
#include <QSet>

#include <algorithm>

namespace Vireo {

namespace {

// What a component is filled from, beside the fields its loader reads itself.
const char *const PackageFieldKeys[] = {
    "Name", "DisplayName", "Description", "Default", "AutoDependOn", "CompressedSize", "UncompressedSize",
    "Version", "inheritVersionFrom", "Dependencies", "DownloadableArchives", "Virtual", "SortingPriority",
    "Essential", "UpdateText", "NewComponent", "RequiresAdminRights", "Script", "Replaces", "ReleaseDate",
    "ForcedInstallation", "UserInterfaces", "Translations", "Licenses"
};

// Keys the package does not carry are left out of the map instead of being stored as invalid
// values, so a lookup can tell absent from empty.
QHash<QString, QVariant> packageFields(const WrenUpdater::Update *package)
{
    QHash<QString, QVariant> fields;
    for (const char *key : PackageFieldKeys) {
        const QString name = QLatin1String(key);
        const QVariant value = package->data(name);
        if (value.isValid())
            fields.insert(name, value);
    }
    return fields;
}

// A new component loaded from the package, or null with the reason when one
// of its files cannot be read.
Component *componentFromPackage(PackageManagerCore *core, const WrenUpdater::Update *package, QString *error)
{
    auto *component = new Component(core);
    try {
        component->loadDataFromPackage(packageFields(package), package->sourceInfoUrl());
    } catch (const Error &loadError) {
        // Nobody else owns the component yet, so it is deleted here before the failure is passed
        // on as text.
        delete component;
        *error = loadError.message();
        return nullptr;
    }
    return component;
}

// Empty parts are dropped: "a,,b" gives a and b, and an empty text gives an empty list, not a list
// with one empty name.
QStringList commaList(const QString &text)
{
    return text.split(commaRegExp(), Qt::SkipEmptyParts);
}

// Letter case does not matter, and a package without the field is not essential.
bool isEssential(const WrenUpdater::Update *package)
{
    return package->data(QStringLiteral("Essential"), QStringLiteral("false")).toString().toLower()
        == QLatin1String("true");
}

// A missing date or one not in ISO form gives an invalid QDate, which compares as earlier than any
// valid date. The update checks below rely on such comparisons.
QDate releaseDate(const WrenUpdater::Update *package)
{
    return QDate::fromString(package->data(QStringLiteral("ReleaseDate")).toString(), Qt::ISODate);
}

int sortingPriority(const Component *component)
{
    return component->value(QStringLiteral("SortingPriority")).toInt();
}

// Walking installed packages in name order makes the results independent of the hash layout,
// including which of two equal names is met first.
QStringList sortedKeys(const QHash<QString, WrenUpdater::PackageInfo> &hash)
{
    QStringList keys = hash.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The value of the key where the chain of "inheritVersionFrom" ends; empty
// when a name is missing or the chain comes back to a name it passed.
QString inheritedValue(const QHash<QString, Component *> &components, const QString &name, const QString &key)
{
    QSet<QString> visited;
    QString current = name;
    for (;;) {
        const Component *component = components.value(current);
        if (!component)
            return QString();
        visited.insert(current);
        // With a inheriting from b and b from c, the value of c is returned and those of a and b
        // are ignored. If b points back to a instead, the walk stops at b, because a has been
        // visited; a name that points to itself stops at the first step.
        const QString from = component->value(QStringLiteral("inheritVersionFrom"));
        if (from.isEmpty())
            return component->value(key);
        if (visited.contains(from))
            return QString();
        current = from;
    }
}

} // namespace

// Working data of one fetch, handed from package to package. The pointers borrow local variables
// of fetchAllPackages() or fetchUpdaterPackages(), so the struct must not outlive that call.
struct PackageManagerCore::PackageComponentData
{
    // The package being turned into a component; componentForPackage() sets it anew before each
    // fill.
    WrenUpdater::Update *package = nullptr;
    // Components accepted so far, consulted to turn down a second package of the same name. The
    // fetching method does the inserting.
    QHash<QString, Component *> *components = nullptr;
    const QHash<QString, WrenUpdater::PackageInfo> *installedPackages = nullptr;
    // Who replaces what, in package order.
    QList<QPair<Component *, QStringList>> replacements;
};

// Each stage feeds the next: the repositories job leaves directories, these become update sources,
// and the finder reads its packages from them. A stage that fails has set the status already, so a
// plain return is enough. False can also come with ForceUpdate, where the tree has been built but
// an essential update must go first.
bool PackageManagerCore::fetchRemotePackagesTree()
{
    d->setStatus(Running);
    if (isUninstaller()) {
        d->setStatus(Failure, tr("Application running in Uninstaller mode!"));
        return false;
    }

    const QHash<QString, WrenUpdater::PackageInfo> installed = d->localInstalledPackages();
    // An empty result is legitimate when nothing is installed, so a failed read shows in the
    // status alone. An installer does not depend on the record and goes on.
    if (!isInstaller() && status() == Failure)
        return false;

    if (!d->fetchMetaInformationFromRepositories())
        return false;
    if (!d->addUpdateResourcesFromRepositories(true))
        return false;

    const QList<WrenUpdater::Update *> packages = d->remotePackages();
    if (packages.isEmpty())
        return false;

    bool success = false;
    if (isUpdater()) {
        success = fetchUpdaterPackages(packages, installed);
    } else {
        success = fetchAllPackages(packages, installed);
        if (success && isPackageManager() && !d->statusCanceledOrFailed()) {
            // The first essential package in the list decides. It forces the updater when it is
            // not installed, or when its version is higher and its release is later than the last
            // update of the installed one. Installed 1.0 against an offered 1.1 released on the
            // very day of that last update forces nothing.
            const auto essential = std::find_if(packages.cbegin(), packages.cend(), isEssential);
            if (essential != packages.cend()) {
                const WrenUpdater::Update *package = *essential;
                const QString name = package->data(QStringLiteral("Name")).toString();
                const auto record = installed.constFind(name);
                if (record == installed.cend()) {
                    success = false;
                } else if (WrenUpdater::compareVersion(package->data(QStringLiteral("Version")).toString(),
                                                       record->version) > 0
                           && record->lastUpdateDate < releaseDate(package)) {
                    success = false;
                }
                if (!success && !d->statusCanceledOrFailed()) {
                    // The tree stays in place on this path, so its versions are filled in before
                    // the early return.
                    refreshDisplayVersions(QStringLiteral("RemoteDisplayVersion"));
                    d->setStatus(ForceUpdate, tr("There is an important update available, please run the updater first."));
                    return false;
                }
            }
        }
    }

    refreshDisplayVersions(QStringLiteral("RemoteDisplayVersion"));
    // A cancellation during the fetch keeps its status instead of being overwritten with Success.
    if (success && !d->statusCanceledOrFailed())
        d->setStatus(Success);
    return success;
}

// Merges repository packages with the installed ones. Repository components go in first and win on
// equal names, since fillComponentFromPackage() has already marked them as installed: with a and c
// in the repositories and a and b installed, a and c come from the packages and b from its record.
// The local hash owns the components until buildComponentTree() takes them.
bool PackageManagerCore::fetchAllPackages(const QList<WrenUpdater::Update *> &packages,
                                          const QHash<QString, WrenUpdater::PackageInfo> &installed)
{
    // Announced before the clearing, so that models can let go of components about to be deleted.
    emit startAllComponentsReset();
    d->clearAllComponentLists();

    QHash<QString, Component *> components;
    PackageComponentData data;
    data.components = &components;
    data.installedPackages = &installed;

    // Nothing made here may outlive a stop half way, nor the models keep
    // components that the clearing deleted.
    const auto abandon = [this, &components] {
        qDeleteAll(components);
        emit finishAllComponentsReset(d->rootComponents);
        return false;
    };

    for (WrenUpdater::Update *package : packages) {
        if (d->statusCanceledOrFailed())
            return abandon();
        // Tells two kinds of null apart: a package that was merely turned down is skipped, while
        // one that could not be loaded ends the fetch.
        bool failed = false;
        if (Component *component = componentForPackage(data, package, &failed))
            components.insert(component->name(), component);
        else if (failed)
            return abandon();
    }

    for (const QString &name : sortedKeys(installed)) {
        auto *component = new Component(this);
        component->loadDataFromInstalledPackage(installed.value(name));
        if (components.contains(component->name()))
            delete component;
        else
            components.insert(component->name(), component);
    }

    try {
        // Runs before the tree is built, because the replaced components leave the hash here and
        // so get no place in the tree.
        collectReplacedComponents(components, data);
    } catch (const Error &error) {
        d->setStatus(Failure, error.message());
        return abandon();
    }

    // The hash must not be deleted on failure here: buildComponentTree() has disposed of unlinked
    // components, and the rest belong to the tree.
    if (!d->buildComponentTree(components, true))
        return false;

    emit finishAllComponentsReset(d->rootComponents);
    return true;
}

// Null with *failed set means the package could not be loaded, and the status is Failure. Null
// without it means the package was turned down, and *failed is not written, so callers must start
// it as false. A returned component belongs to the caller.
Component *PackageManagerCore::componentForPackage(PackageComponentData &data, WrenUpdater::Update *package,
                                                   bool *failed)
{
    QString loadError;
    Component *component = componentFromPackage(this, package, &loadError);
    if (!component) {
        d->setStatus(Failure, loadError);
        *failed = true;
        return nullptr;
    }
    data.package = package;
    if (fillComponentFromPackage(data, component))
        return component;
    delete component;
    return nullptr;
}

// Returns false for a component that must not be used and leaves its deletion to
// componentForPackage().
bool PackageManagerCore::fillComponentFromPackage(PackageComponentData &data, Component *component)
{
    try {
        const QString name = data.package->data(QStringLiteral("Name")).toString();
        // The first package of a name wins; a later one is logged and dropped without ending the
        // fetch.
        if (data.components->contains(name)) {
            qCritical("Could not register component! Component with identifier %s already registered.",
                      qPrintable(name));
            return false;
        }
        // Starting point for the lookups below, which switch the state when a matching installed
        // record is found.
        component->setUninstalled();

        const QString localPath = component->localTempPath();
        // Packages from one directory that follow each other produce a single log line.
        if (isVerbose() && localPath != d->lastLoggedMetadataDirectory) {
            qDebug() << "Url is:" << localPath;
            d->lastLoggedMetadataDirectory = localPath;
        }

        if (d->repositoriesJob) {
            // The temporary directory is the only link from the package back to its repository,
            // and so to the address and credentials.
            const Repository repository = d->repositoriesJob->repositoryForTemporaryDirectory(localPath);
            component->setRepositoryUrl(repository.url());
            component->setValue(QStringLiteral("username"), repository.username());
            component->setValue(QStringLiteral("password"), repository.password());
        }

        const QStringList archives = commaList(data.package->data(QStringLiteral("DownloadableArchives")).toString());
        if (component->isFromOnlineRepository()) {
            for (const QString &archive : archives)
                component->addDownloadableArchive(archive);
        }

        // Noted before the installer returns below, since replacements count in each mode.
        const QStringList replaces = commaList(data.package->data(QStringLiteral("Replaces")).toString());
        if (!replaces.isEmpty())
            data.replacements.append(qMakePair(component, replaces));

        if (isInstaller())
            return true;

        const auto record = data.installedPackages->constFind(component->name());
        if (record != data.installedPackages->cend()) {
            component->setInstalled();
            // Kept apart from "Version", which is what the repository offers;
            // refreshDisplayVersions() reads both.
            component->setValue(QStringLiteral("InstalledVersion"), record->version);
            return true;
        }

        // In the package manager a replacement takes over the installed state of the package it
        // replaces. With Replaces "a,b" and just b installed at 1.2, the component counts as
        // installed at 1.2. If both are installed, the first in the list gives the version.
        if (isPackageManager()) {
            for (const QString &replaced : replaces) {
                const auto replacedRecord = data.installedPackages->constFind(replaced);
                if (replacedRecord != data.installedPackages->cend()) {
                    component->setInstalled();
                    component->setValue(QStringLiteral("InstalledVersion"), replacedRecord->version);
                    break;
                }
            }
        }
        return true;
    } catch (const Error &error) {
        qWarning().noquote() << error.message();
        return false;
    }
}

// Moves replaced components out of the hash into the replacement table, keyed by the replaced
// name. Script errors pass through to the caller, which does the cleaning up.
void PackageManagerCore::collectReplacedComponents(QHash<QString, Component *> &components,
                                                   const PackageComponentData &data)
{
    for (const QPair<Component *, QStringList> &replacement : data.replacements) {
        for (const QString &name : replacement.second) {
            // Taking the component out means the first replacer in package order gets it; a second
            // one naming the same component finds nothing and is skipped.
            Component *replaced = components.take(name);
            if (!replaced) {
                if (isUpdater())
                    qDebug().noquote() << QStringLiteral("\"%1\" - Does not exist in the repositories anymore.").arg(name);
                continue;
            }
            // Owned through the replacement table from now on.
            d->replacementDependencyComponents().append(replaced);
            d->componentsToReplace().insert(name, qMakePair(replacement.first, replaced));
            // Loaded here because the script pass of buildComponentTree() cannot reach a component
            // that has left the hash. The table has taken it over by now, so an exception does not
            // leave it without an owner.
            replaced->loadComponentScript();
        }
    }
}

// Sorts components into two lists: updates to offer, and extras for the rest, such as current
// packages and installed ones the repositories no longer have. A stop before the updates reach
// their list deletes them through abandon(). Finding no update is a success with an empty list.
bool PackageManagerCore::fetchUpdaterPackages(const QList<WrenUpdater::Update *> &packages,
                                              const QHash<QString, WrenUpdater::PackageInfo> &installed)
{
    emit startUpdaterComponentsReset();
    d->clearUpdaterComponentLists();

    QHash<QString, Component *> updates;
    QHash<QString, WrenUpdater::PackageInfo> leftovers = installed;
    QSet<QString> replacedNames;
    bool important = false;
    PackageComponentData data;
    data.components = &updates;
    data.installedPackages = &installed;

    // The accepted updates belong to no list until they are offered.
    const auto abandon = [this, &updates] {
        qDeleteAll(updates);
        updates.clear();
        emit finishUpdaterComponentsReset(d->updaterComponents);
        return false;
    };

    for (WrenUpdater::Update *package : packages) {
        if (d->statusCanceledOrFailed())
            return abandon();
        bool failed = false;
        Component *component = componentForPackage(data, package, &failed);
        if (failed)
            return abandon();
        if (!component)
            continue;

        // Parked among the extras first, so that each "continue" below leaves the component with
        // an owner.
        d->updaterExtraComponents.append(component);
        d->componentTreeChanged();
        const QString name = component->name();
        const QString replaces = package->data(QStringLiteral("Replaces")).toString();
        // Removed whether or not the package turns out to be an update; what remains at the end is
        // installed but has no usable package in the repositories.
        leftovers.remove(name);

        bool valid = installed.contains(name);
        if (!valid && !replaces.isEmpty()) {
            // There is no early exit, since each installed name that is replaced must be noted for
            // the local components made further down.
            for (const QString &replaced : commaList(replaces)) {
                if (installed.contains(replaced)) {
                    replacedNames.insert(replaced);
                    valid = true;
                }
            }
        }
        // An essential package is offered even when nothing of it is installed.
        if (!valid && !isEssential(package))
            continue;

        // For a package not installed under its own name this is a default-constructed record, so
        // the checks below do not use the version or date of the package it replaces.
        const WrenUpdater::PackageInfo record = installed.value(name);
        // An equal version is no update: 1.2 offered against 1.2 installed compares as 0 and stays
        // among the extras.
        if (WrenUpdater::compareVersion(package->data(QStringLiteral("Version")).toString(), record.version) <= 0)
            continue;
        // A release on the day of the last update is still offered. A package without a readable
        // release date is skipped once the record has a valid date, because an invalid date sorts
        // earlier.
        if (record.lastUpdateDate > releaseDate(package))
            continue;

        // Reached just by essential packages that passed the checks, so an essential package
        // already up to date does not lock the selection.
        if (isEssential(package))
            important = true;
        // Nothing was appended since the component was parked, so the last extra is this one. It
        // must leave that list, or it would be both an extra and an offered update.
        d->updaterExtraComponents.removeLast();
        d->componentTreeChanged();
        updates.insert(name, component);
    }

    QHash<QString, Component *> localReplaced;
    for (const QString &name : sortedKeys(leftovers)) {
        auto *component = new Component(this);
        component->loadDataFromInstalledPackage(leftovers.value(name));
        d->updaterExtraComponents.append(component);
        d->componentTreeChanged();
        // Installed packages that a repository package replaces also go into the replacement
        // table, which collectReplacedComponents() fills from this hash.
        if (replacedNames.contains(component->name()))
            localReplaced.insert(component->name(), component);
    }

    QStringList updateNames = updates.keys();
    std::sort(updateNames.begin(), updateNames.end());
    try {
        // Works on a copy because collectReplacedComponents() takes entries out. An update that
        // another package replaces thus stays in the updates hash and is not lost.
        QHash<QString, Component *> merged = localReplaced;
        for (auto it = updates.cbegin(); it != updates.cend(); ++it)
            merged.insert(it.key(), it.value());
        collectReplacedComponents(merged, data);

        if (updates.isEmpty()) {
            d->clearUpdaterComponentLists();
        } else {
            for (const QString &name : qAsConst(updateNames)) {
                Component *component = updates.value(name);
                component->setUpdateAvailable(true);
                d->updaterComponents.append(component);
                d->componentTreeChanged();
                emit componentAdded(component);
            }
            // Owned by the list now.
            updates.clear();
            for (Component *component : d->updaterComponents) {
                if (d->statusCanceledOrFailed())
                    return abandon();
                component->loadComponentScript();
                component->setCheckState(Qt::Checked);
            }
            for (Component *component : qAsConst(d->updaterExtraComponents)) {
                if (d->statusCanceledOrFailed())
                    return abandon();
                component->loadComponentScript();
                // Installed extras are checked like the updates, while components for packages not
                // installed stay as they are.
                if (component->isInstalled())
                    component->setCheckState(Qt::Checked);
            }
            if (important) {
                // Only the essential updates stay checked, and none can be
                // checked or unchecked by the user.
                for (Component *component : qAsConst(d->updaterComponents)) {
                    if (d->statusCanceledOrFailed())
                        return abandon();
                    component->setCheckable(false);
                    component->setSelectable(false);
                    if (component->value(QStringLiteral("Essential"), QStringLiteral("false")).toLower()
                        == QLatin1String("false")) {
                        component->setEnabled(false);
                        component->setCheckState(Qt::Unchecked);
                    } else {
                        component->setEnabled(true);
                    }
                }
            }
            // The list was filled in name order, and the stable sort keeps that order among equal
            // priorities.
            std::stable_sort(d->updaterComponents.begin(), d->updaterComponents.end(),
                             [](const Component *a, const Component *b) {
                                 return sortingPriority(a) > sortingPriority(b);
                             });
        }
        d->componentTreeChanged();
    } catch (const Error &error) {
        // An update may be listed as replaced as well: the clearing deletes each once.
        for (Component *component : qAsConst(updates))
            d->updaterExtraComponents.append(component);
        // The extras own these now, so the clearing on the next line deletes them; the hash must
        // not keep the pointers.
        updates.clear();
        d->clearUpdaterComponentLists();
        emit finishUpdaterComponentsReset(QList<Component *>());
        d->setStatus(Failure, error.message());
        MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), QStringLiteral("Error"), tr("Error"),
                                    error.message(), QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }

    emit finishUpdaterComponentsReset(d->updaterComponents);
    return true;
}

// Builds the tree from the installed records alone, without asking a repository, and works in
// package manager mode only. Scripts are not loaded, as buildComponentTree() is told to skip them.
bool PackageManagerCore::fetchLocalPackagesTree()
{
    d->setStatus(Running);
    if (!isPackageManager()) {
        d->setStatus(Failure, tr("Application not running in Package Manager mode!"));
        return false;
    }

    const QHash<QString, WrenUpdater::PackageInfo> installed = d->localInstalledPackages();
    if (installed.isEmpty()) {
        // A failure set while reading the records says more than this general message, so it is
        // left in place.
        if (status() != Failure)
            d->setStatus(Failure, tr("No installed packages found."));
        return false;
    }

    emit startAllComponentsReset();
    d->clearAllComponentLists();

    QHash<QString, Component *> components;
    for (const QString &name : sortedKeys(installed)) {
        auto *component = new Component(this);
        component->loadDataFromInstalledPackage(installed.value(name));
        // The hash keys are unique, but the check goes by the name the loaded component reports.
        // On a clash the first in key order is kept.
        if (components.contains(component->name())) {
            qCritical("Could not register component! Component with identifier %s already registered.",
                      qPrintable(component->name()));
            delete component;
        } else {
            components.insert(component->name(), component);
        }
    }

    if (!d->buildComponentTree(components, false))
        return false;

    refreshDisplayVersions(QStringLiteral("DisplayVersion"));
    emit finishAllComponentsReset(d->rootComponents);
    d->setStatus(Success);
    return true;
}

// Writes the version shown for each component, following "inheritVersionFrom". Called with
// "RemoteDisplayVersion", it keeps the installed and the offered version side by side. Called with
// "DisplayVersion", the second write replaces the first, and "Version" is what shows.
void PackageManagerCore::refreshDisplayVersions(const QString &displayKey)
{
    // The lookup by name must be complete before the first version is resolved, as a component may
    // inherit from one that comes later.
    QHash<QString, Component *> components;
    const QList<Component *> available = availableComponents();
    for (Component *component : available)
        components.insert(component->name(), component);

    for (auto it = components.cbegin(); it != components.cend(); ++it) {
        Component *component = it.value();
        if (component->isInstalled()) {
            component->setValue(QStringLiteral("DisplayVersion"),
                                inheritedValue(components, it.key(), QStringLiteral("InstalledVersion")));
        }
        const QString version = inheritedValue(components, it.key(), QStringLiteral("Version"));
        // A broken or circular chain gives an empty version, which is shown as invalid rather than
        // blank.
        component->setValue(displayKey, version.isEmpty() ? tr("invalid") : version);
    }
}

// Drops what was fetched under the old settings: with the three flags cleared, the next fetch runs
// the job, adds the sources and searches for packages again. The signal comes last, when the new
// proxy factory is already in use.
void PackageManagerCore::networkSettingsChanged()
{
    cancelMetaInfoJob();
    d->updatesFetched = false;
    d->metaInfoFetched = false;
    d->updateSourcesAdded = false;

    if (isUpdater() || isPackageManager()) {
        try {
            d->writeMaintenanceConfigFiles();
        } catch (const Error &error) {
            // A failed write is logged and goes no further, so the new settings still apply to
            // this session.
            qWarning().noquote() << error.message();
        }
    }
    WrenUpdater::FileDownloaderFactory::setProxyFactory(proxyFactory());
    emit coreNetworkSettingsChanged();
}

} // namespace Vireo
