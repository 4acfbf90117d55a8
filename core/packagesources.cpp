// The engine's road to the package tree: repository metadata, the update
// sources made from it, the packages the update finder chose, and the tree
// built from the components made of them.
#include "packagemanagercore_p.h"

#include "component.h"
#include "error.h"
#include "fileutils.h"
#include "getrepositoriesmetainfojob.h"
#include "loggableurl.h"
#include "repository.h"
#include "settings.h"
#include "messageboxhandler.h"
#include "updatefinder.h"
#include "updatelistreader.h"
#include "updatesourcesinfo.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace Vireo {

namespace {

// A missing or non-numeric priority counts as 0 through toInt(), which ranks the component below
// positive priorities and above negative ones.
int sortingPriority(const Component *component)
{
    return component->value(QStringLiteral("SortingPriority")).toInt();
}

QStringList loggableAddresses(const QSet<Repository> &repositories)
{
    QStringList addresses;
    for (const Repository &repository : repositories)
        addresses.append(loggableUrl(repository.url()));
    // A QSet has no fixed iteration order; sorting makes the logged lists comparable between runs.
    addresses.sort();
    return addresses;
}

// What the repositories' update lists did to the default repositories, by
// address and without credentials.
void logChangedDefaults(const QSet<Repository> &before, const QSet<Repository> &after)
{
    if (before == after)
        return;
    // subtract() changes the set it is called on, hence the temporary copies.
    const QStringList removed = loggableAddresses(QSet<Repository>(before).subtract(after));
    const QStringList added = loggableAddresses(QSet<Repository>(after).subtract(before));
    qDebug().noquote() << "Default repositories changed by a repository's update list; removed:"
                       << (removed.isEmpty() ? QStringLiteral("none") : removed.join(QLatin1String(", ")))
                       << "- added:" << (added.isEmpty() ? QStringLiteral("none") : added.join(QLatin1String(", ")));
}

} // namespace

// Blocks until the repositories job ends and remembers success in metaInfoFetched, so later calls
// return at once until networkSettingsChanged() clears the flag. The update sources and the
// package list are made from this data, so their flags are dropped before the job starts.
bool PackageManagerCorePrivate::fetchMetaInformationFromRepositories()
{
    if (metaInfoFetched)
        return true;
    updatesFetched = false;
    metaInfoFetched = false;
    updateSourcesAdded = false;

    // A copy taken before the job runs, because the repositories' update lists may change the
    // defaults in the settings meanwhile.
    const QSet<Repository> defaultsBefore = coreData.settings().defaultRepositories();
    try {
        repositoriesJob->reset();
        repositoriesJob->start();
        repositoriesJob->waitForFinished();
    } catch (const Error &error) {
        setStatus(PackageManagerCore::Failure,
                  PackageManagerCore::tr("Could not retrieve meta information: %1").arg(error.message()));
        return false;
    }
    logChangedDefaults(defaultsBefore, coreData.settings().defaultRepositories());

    if (!repositoriesJob->isCanceled() && repositoriesJob->error() == WrenJob::NoError) {
        metaInfoFetched = true;
        return true;
    }
    // An error the user chose to ignore counts as fetched: the next stage goes on with the
    // directories the job did deliver.
    if (repositoriesJob->error() == UserIgnoredError) {
        metaInfoFetched = true;
        return true;
    }
    setStatus(PackageManagerCore::Failure, repositoriesJob->errorString());
    return false;
}

// Registers each directory left by the repositories job as an update source, so it has to run
// after fetchMetaInformationFromRepositories() and before remotePackages(). The flag is set at the
// end, and a stop or failure half way makes the next call go through all directories again.
bool PackageManagerCorePrivate::addUpdateResourcesFromRepositories(bool parseChecksum)
{
    if (updateSourcesAdded)
        return true;
    const QStringList directories = repositoriesJob->temporaryDirectories();
    // No directories is no failure at this point; remotePackages() reports one later if the finder
    // comes back with nothing.
    if (directories.isEmpty()) {
        updateSourcesAdded = true;
        return true;
    }

    WrenUpdater::UpdateSourcesInfo *sources = updaterApplication.updateSourcesInfo();
    sources->refresh();
    const Settings &settings = coreData.settings();
    if (isInstaller()) {
        updaterApplication.addUpdateSource(settings.name(), settings.name(), QString(),
                                           QUrl(QStringLiteral("resource://metadata/")), 0);
        sources->setModified(false);
    }
    updatesFetched = false;
    updateSourcesAdded = false;

    for (const QString &directory : directories) {
        if (statusCanceledOrFailed())
            return false;
        // An empty entry would otherwise send the checksum step looking for /Updates.xml at the
        // root of the file system.
        if (directory.isEmpty())
            continue;
        if (parseChecksum) {
            const QString updatesXml = directory + QLatin1String("/Updates.xml");
            QFile file(updatesXml);
            try {
                openForRead(&file, updatesXml);
            } catch (const Error &error) {
                qDebug().noquote() << "Error opening Updates.xml:" << error.message();
                setStatus(PackageManagerCore::Failure,
                          PackageManagerCore::tr("Could not add temporary update source information."));
                return false;
            }
            WrenUpdater::UpdateListReader reader;
            if (!reader.read(&file)) {
                qDebug().noquote() << QStringLiteral("Parse error in file %4: %1 at line %2 col %3")
                                          .arg(reader.errorString()).arg(reader.errorLine()).arg(reader.errorColumn())
                                          .arg(updatesXml);
                setStatus(PackageManagerCore::Failure,
                          PackageManagerCore::tr("Could not add temporary update source information."));
                return false;
            }
            // A list without a Checksum element leaves the setting as it was, and with several
            // lists the last one that has the element decides. "TRUE" switches the test on; other
            // text, such as "yes" or "1", switches it off.
            const QDomElement checksum = reader.document().documentElement().firstChildElement(QStringLiteral("Checksum"));
            if (!checksum.isNull())
                checksumTestEnabled = checksum.text().toLower() == QLatin1String("true");
        }
        updaterApplication.addUpdateSource(settings.name(), settings.name(), QString(),
                                           QUrl::fromLocalFile(directory), 1);
    }
    sources->setModified(false);

    if (sources->updateSourceInfoCount() == 0) {
        setStatus(PackageManagerCore::Failure,
                  PackageManagerCore::tr("Could not find any update source information."));
        return false;
    }
    updateSourcesAdded = true;
    return true;
}

// The finder outlives its run because later calls read the list from it again; that is why its
// auto-deletion is off and the previous finder is deleted by hand. An empty result counts as a
// failure and leaves updatesFetched false, so the next call searches anew.
QList<WrenUpdater::Update *> PackageManagerCorePrivate::remotePackages()
{
    if (updatesFetched && updateFinder)
        return updateFinder->updates();

    updatesFetched = false;
    delete updateFinder;
    updateFinder = new WrenUpdater::UpdateFinder(&updaterApplication);
    updateFinder->setAutoDelete(false);
    updateFinder->run();

    const QList<WrenUpdater::Update *> updates = updateFinder->updates();
    if (updates.isEmpty()) {
        setStatus(PackageManagerCore::Failure,
                  PackageManagerCore::tr("Could not retrieve remote tree: %1.").arg(updateFinder->errorString()));
        return updates;
    }
    updatesFetched = true;
    return updates;
}

// Links the components by their dotted names, makes those without a parent the roots, then loads
// scripts if asked, preselects and sorts. From this call on the caller must not delete the
// components, even when false comes back: linked ones belong to the tree, and the others are
// deleted here.
bool PackageManagerCorePrivate::buildComponentTree(QHash<QString, Component *> &components, bool loadScript)
{
    // On a stop half way, what has not reached the tree yet would belong to
    // nobody: it goes now, the tree with the next clearing of the lists.
    const auto dropUnlinked = [this, &components] {
        const QSet<Component *> roots(rootComponents.cbegin(), rootComponents.cend());
        QList<Component *> unlinked;
        for (Component *component : qAsConst(components)) {
            if (!component->parentComponent() && !roots.contains(component))
                unlinked.append(component);
        }
        qDeleteAll(unlinked);
        return false;
    };

    try {
        // Components in the order of their names: what is linked, loaded and
        // preselected first does not depend on how the hash lays them out.
        QStringList names = components.keys();
        std::sort(names.begin(), names.end());

        for (const QString &name : qAsConst(names)) {
            if (statusCanceledOrFailed())
                return dropUnlinked();
            Component *component = components.value(name);
            QString ancestor = name;
            // Climbs to the nearest ancestor that exists: "a.b.c" tries "a.b", then "a", so it
            // hangs under "a" when there is no "a.b". Once no dot is left, the search ends and the
            // component becomes a root below.
            while (!ancestor.isEmpty() && !component->parentComponent()) {
                const int dot = ancestor.lastIndexOf(QLatin1Char('.'));
                ancestor = dot < 0 ? QString() : ancestor.left(dot);
                if (Component *parent = components.value(ancestor))
                    parent->appendComponent(component);
            }
        }

        // Roots are picked in a pass of their own, since a missing parent is certain only after
        // the linking is complete.
        for (const QString &name : qAsConst(names)) {
            if (statusCanceledOrFailed())
                return dropUnlinked();
            Component *component = components.value(name);
            if (!component->parentComponent())
                core->appendRootComponent(component);
        }

        if (loadScript) {
            for (const QString &name : qAsConst(names)) {
                // No unlinked components can exist any more at this stage, so a plain return leaks
                // nothing.
                if (statusCanceledOrFailed())
                    return false;
                components.value(name)->loadComponentScript();
            }
        }

        for (const QString &name : qAsConst(names)) {
            if (statusCanceledOrFailed())
                return dropUnlinked();
            Component *component = components.value(name);
            if (component->isCheckable() && !component->isTristate()) {
                // Defaults are preselected in an installer alone. In the other modes a default
                // that is not installed stays unchecked, so it is not added against an earlier
                // choice.
                if ((component->isDefault() && isInstaller()) || component->isInstalled())
                    component->setCheckState(Qt::Checked);
            }
        }

        // Stable sorting keeps roots of equal priority in name order: a with 0, b with 10 and c
        // with 10 become b, c, a.
        std::stable_sort(rootComponents.begin(), rootComponents.end(), [](const Component *a, const Component *b) {
            return sortingPriority(a) > sortingPriority(b);
        });
        componentTreeChanged();
    } catch (const Error &error) {
        // This has to come before the lists are cleared. With an empty root list, components
        // already deleted as roots would look unlinked and be deleted a second time.
        dropUnlinked();
        clearAllComponentLists();
        emit core->finishAllComponentsReset(QList<Component *>());
        setStatus(PackageManagerCore::Failure, error.message());
        MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), QStringLiteral("Error"),
                                    PackageManagerCore::tr("Error"), error.message(), QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    return true;
}

} // namespace Vireo
