// The core's side of dependency resolution: which components it hands to the
// engine, and what it reports back.
#include "packagemanagercore.h"

#include "component.h"
#include "packagemanagercore_p.h"

#include <QSet>

namespace Vireo {

// The signal goes out even when the stored list is reused, so listeners hear of each request. A
// failed calculation leaves installListCalculated false, and the next call starts again from an
// emptied list.
bool PackageManagerCore::calculateComponentsToInstall() const
{
    emit const_cast<PackageManagerCore *>(this)->aboutCalculateComponentsToInstall();
    if (d->installListCalculated)
        return true;
    d->clearComponentsToInstall();

    QList<Component *> candidates;
    if (isUpdater()) {
        for (Component *component : qAsConst(d->updaterComponents)) {
            if (component->updateRequested())
                candidates.append(component);
        }
    } else {
        for (Component *root : qAsConst(d->rootComponents)) {
            QList<Component *> tree = root->childComponents(Component::AllDescendants);
            // Putting the root in front keeps a root without children among those examined.
            tree.prepend(root);
            for (Component *component : qAsConst(tree)) {
                // An installed component stays a candidate until its removal is requested, while a
                // new one needs an explicit request.
                if (component->installationRequested()
                    || (component->isInstalled() && !component->uninstallationRequested())) {
                    candidates.append(component);
                }
            }
        }
    }
    d->installListCalculated = d->appendComponentsToInstall(candidates);
    return d->installListCalculated;
}

QString PackageManagerCore::componentsToInstallError() const
{
    return d->installListError;
}

QString PackageManagerCore::installReason(Component *component) const
{
    return d->installReason(component);
}

bool PackageManagerCore::calculateComponentsToUninstall() const
{
    if (isUpdater())
        return true;
    // What stays depends on what the run installs: a component being removed
    // that a new one needs is kept by the install calculation.
    if (!d->installListCalculated)
        calculateComponentsToInstall();
    // A component marked for removal that also stands in the install order is kept: with A and B
    // marked and B needed by a new C, just A becomes a candidate.
    const QSet<Component *> toInstall(d->orderedComponentsToInstall.cbegin(), d->orderedComponentsToInstall.cend());
    QList<Component *> candidates;
    const QList<Component *> available = availableComponents();
    for (Component *component : available) {
        if (component->uninstallationRequested() && !toInstall.contains(component))
            candidates.append(component);
    }
    // Emptied first, or components from an earlier call would stay in the set after the selection
    // changed.
    d->componentsToUninstallSet.clear();
    return d->appendComponentsToUninstall(candidates);
}

void PackageManagerCore::restoreCheckState()
{
    d->restoreCheckState();
}

} // namespace Vireo
