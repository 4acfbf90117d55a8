/*
 * Keeps one package's metadata, tree position, requested state and archive lists, and mirrors part
 * of the metadata into the item model. Text enters through setValue(), which stores it and emits
 * valueChanged(); updateModelData() answers that signal by filling the model roles. The check
 * state together with the CurrentState value decides whether an installation, update or removal is
 * requested. Appending, detaching and renaming report to the core through treeChanged(). A
 * component deletes its children when it is destroyed, and calls into its script go through
 * callScriptMethod().
 */
#include "component.h"

#include "component_p.h"
#include "fileutils.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "plainfilename.h"
#include "scriptengine.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>

namespace Vireo {

namespace {

const QString TrueText = QStringLiteral("true");

// A missing or non-numeric priority counts as 0, which is what toInt() yields then.
int sortingPriority(const Component *component)
{
    return component->value(QStringLiteral("SortingPriority")).toInt();
}

quint64 sizeValue(const Component *component, const QString &key)
{
    return component->value(key).toULongLong();
}

} // namespace

ComponentPrivate::ComponentPrivate(PackageManagerCore *core, Component *owner)
    : owner(owner)
    , core(core)
{
}

ComponentPrivate::~ComponentPrivate()
{
    // The wizard may still show a page or an item made from a form.
    if (core) {
        for (auto it = userInterfaces.cbegin(); it != userInterfaces.cend(); ++it) {
            core->removeWizardPage(owner, it.key());
            core->removeWizardPageItem(owner, it.key());
        }
    }
    // The pointer is null for a form that was already deleted elsewhere, and deleting null does
    // nothing.
    for (const QPointer<QWidget> &widget : qAsConst(userInterfaces))
        delete widget.data();
}

Component::Component(PackageManagerCore *core)
    : d(new ComponentPrivate(core, this))
{
    setPrivate(d);
    // Connected before any value can be set, so no value misses its model role.
    connect(this, &Component::valueChanged, this, &Component::updateModelData);
    qRegisterMetaType<QList<Component *>>("QList<Vireo::Component*>");
}

// Leaves the parent's lists first, so that the parent does not delete this object a second time.
// The private data goes last, because each child's destructor still reaches into it through its
// parent pointer.
Component::~Component()
{
    if (d->parent) {
        d->parent->d->allChildren.removeAll(this);
        d->parent->d->children.removeAll(this);
        d->parent->d->virtualChildren.removeAll(this);
        treeChanged();
    }
    // Once the installation is marked as performed, the operations outlive the component.
    if (!d->installationPerformed)
        qDeleteAll(d->operations);
    // A copy, because each dying child removes itself from d->allChildren while the loop is
    // running.
    const QList<Component *> children = d->allChildren;
    qDeleteAll(children);
    delete d;
}

PackageManagerCore *Component::packageManagerCore() const
{
    return d->core;
}

// Stores the text with the core's variables replaced. An unchanged value ends here without a
// signal; an absent key reads as empty, so setting it to an empty text stores nothing.
void Component::setValue(const QString &key, const QString &value)
{
    const QString replaced = d->core ? d->core->replaceVariables(value) : value;
    if (d->values.value(key) == replaced)
        return;
    if (key == QLatin1String("Name")) {
        // name() reads this separate copy, so it has to change together with the stored value.
        d->name = replaced;
        treeChanged();
    }
    d->values.insert(key, replaced);
    emit valueChanged(key, replaced);
}

QString Component::value(const QString &key, const QString &defaultValue) const
{
    // Worked out anew on each call: neither the stored text nor defaultValue matters for this key.
    if (key == QLatin1String("Default"))
        return isDefault() ? QStringLiteral("true") : QStringLiteral("false");
    return d->values.value(key, defaultValue);
}

QString Component::name() const
{
    return d->name;
}

QString Component::displayName() const
{
    return d->values.value(QStringLiteral("DisplayName"));
}

QString Component::localTempPath() const
{
    return d->localTempPath;
}

Component *Component::parentComponent() const
{
    return d->parent;
}

// Takes the child away from a former parent and becomes its owner. The child's Virtual and
// SortingPriority values are read now, so they must be set before; a later change does not move
// it.
void Component::appendComponent(Component *child)
{
    if (!child || child == this)
        return;
    if (child->d->parent)
        child->d->parent->detachChild(child);

    if (child->isVirtual()) {
        d->virtualChildren.append(child);
    } else {
        // The children stay sorted, larger priority first: the new one goes
        // after those it does not outrank, found by halving.
        const int priority = sortingPriority(child);
        // Finds the first child with a smaller priority. With 10, 5, 5, 1 and a new 5 that is the
        // 1, so the new child lands at index 3, behind its equals.
        const auto position = std::upper_bound(d->children.begin(), d->children.end(), priority,
            [](int value, const Component *other) { return value > sortingPriority(other); });
        d->children.insert(position, child);
    }
    // Virtual children follow the sorted ones, in the order they were appended.
    d->allChildren = d->children + d->virtualChildren;
    child->d->parent = this;
    treeChanged();
    // Virtual children do not count here: a component that has only those gets no partial check
    // state.
    setTristate(!d->children.isEmpty());
}

// The child is not deleted; with no parent left, the caller has to see to its lifetime. A
// component that is not a child of this one is ignored.
void Component::detachChild(Component *child)
{
    if (!child || child->d->parent != this)
        return;
    child->d->parent = nullptr;
    d->children.removeAll(child);
    d->virtualChildren.removeAll(child);
    d->allChildren = d->children + d->virtualChildren;
    treeChanged();
}

// The core's index by name follows the tree.
void Component::treeChanged()
{
    if (d->core)
        PackageManagerCorePrivate::get(d->core)->componentTreeChanged();
}

// Direct children come first, then the descendants of each in turn: with B and D below this one
// and C below B, the result is B, D, C. An updater gets an empty list, whatever the tree holds.
QList<Component *> Component::childComponents(int kind) const
{
    if (d->core && d->core->isUpdater())
        return QList<Component *>();
    QList<Component *> result = d->allChildren;
    if (kind == DirectChildren)
        return result;
    for (const Component *child : qAsConst(d->allChildren))
        result.append(child->childComponents(kind));
    return result;
}

bool Component::isVirtual() const
{
    return value(QStringLiteral("Virtual"), QStringLiteral("false")).toLower() == TrueText;
}

bool Component::forcedInstallation() const
{
    return value(QStringLiteral("ForcedInstallation"), QStringLiteral("false")).toLower() == TrueText;
}

bool Component::isSelected() const
{
    // A partly checked component counts as selected too.
    return checkState() != Qt::Unchecked;
}

// A script that writes the selected property ends up here: a notice is logged and the check state
// stays as it is.
void Component::setSelected(bool selected)
{
    Q_UNUSED(selected)
    qDebug().noquote() << Q_FUNC_INFO << QStringLiteral("on '%1' is deprecated.").arg(d->name);
}

void Component::setInstalled()
{
    setValue(QStringLiteral("CurrentState"), QStringLiteral("Installed"));
}

bool Component::isInstalled() const
{
    return d->values.value(QStringLiteral("CurrentState")) == QLatin1String("Installed");
}

void Component::setUninstalled()
{
    setValue(QStringLiteral("CurrentState"), QStringLiteral("Uninstalled"));
}

// Not the opposite of isInstalled(): while CurrentState holds neither word, both answer false.
bool Component::isUninstalled() const
{
    return d->values.value(QStringLiteral("CurrentState")) == QLatin1String("Uninstalled");
}

// Asks for "not installed" instead of "uninstalled", so a package without any recorded state can
// be requested too.
bool Component::installationRequested() const
{
    return !isInstalled() && checkState() != Qt::Unchecked;
}

bool Component::uninstallationRequested() const
{
    // In an updater an unchecked box does not ask for removal.
    if (d->core && d->core->isUpdater())
        return false;
    return isInstalled() && checkState() == Qt::Unchecked;
}

void Component::setUpdateAvailable(bool isUpdateAvailable)
{
    d->updateAvailable = isUpdateAvailable;
}

bool Component::updateRequested() const
{
    return d->updateAvailable && checkState() != Qt::Unchecked;
}

bool Component::componentChangeRequested() const
{
    return updateRequested() || installationRequested() || uninstallationRequested();
}

// Tells the destructor to leave the operations alone from now on.
void Component::markInstallationPerformed()
{
    d->installationPerformed = true;
}

QUrl Component::repositoryUrl() const
{
    return d->repositoryUrl;
}

void Component::setRepositoryUrl(const QUrl &url)
{
    d->repositoryUrl = url;
}

bool Component::isFromOnlineRepository() const
{
    return !d->repositoryUrl.isEmpty();
}

QStringList Component::archives() const
{
    const QString folder = QStringLiteral("installer://%1/").arg(d->name);
    QStringList result;
    QSet<QString> seen;
    const QStringList entries = QDir(folder).entryList();
    for (const QString &entry : entries) {
        // One archive is installed once, however often it was registered;
        // a component from a repository installs only its own version's.
        if (seen.contains(entry)
            || (isFromOnlineRepository() && !d->repositoryArchives.isEmpty()
                && !d->repositoryArchives.contains(entry))) {
            continue;
        }
        seen.insert(entry);
        result.append(folder + entry);
    }
    return result;
}

void Component::addDownloadableArchive(const QString &path)
{
    qDebug() << "addDownloadable" << path;
    // The version goes directly in front: 1.0 and data.7z give 1.0data.7z. The Version value must
    // therefore be set before this call.
    const QString archive = d->values.value(QStringLiteral("Version")) + path;
    // The name becomes part of a download address and of a local path.
    if (!isPlainFileName(archive)) {
        qWarning().noquote() << QStringLiteral("Archive \"%1\" of component \"%2\" is no plain file name; it is not "
                                               "downloaded.").arg(archive, d->name);
        return;
    }
    // Recorded before the look at the installer's own copy, because archives() filters by this
    // list and has to let that copy through.
    if (!d->repositoryArchives.contains(archive))
        d->repositoryArchives.append(archive);
    // The installer's own copy of the same version wins: nothing is downloaded.
    if (QFileInfo::exists(QStringLiteral("installer://%1/%2").arg(d->name, archive))) {
        qDebug().noquote() << QStringLiteral("Archive \"%1\" of component \"%2\" comes with the installer; it is not "
                                             "downloaded.").arg(archive, d->name);
        return;
    }
    if (!d->archivesToDownload.contains(archive))
        d->archivesToDownload.append(archive);
}

void Component::removeDownloadableArchive(const QString &path)
{
    d->archivesToDownload.removeAll(path);
    d->repositoryArchives.removeAll(path);
}

QStringList Component::archivesToDownload() const
{
    return d->archivesToDownload;
}

// Repeated requests for one process pile up; a single removal drops them all.
void Component::addStopProcessForUpdateRequest(const QString &process)
{
    d->stopProcessRequests.append(process);
}

void Component::removeStopProcessForUpdateRequest(const QString &process)
{
    d->stopProcessRequests.removeAll(process);
}

void Component::setStopProcessForUpdateRequest(const QString &process, bool requested)
{
    if (requested)
        addStopProcessForUpdateRequest(process);
    else
        removeStopProcessForUpdateRequest(process);
}

QStringList Component::stopProcessForUpdateRequests() const
{
    return d->stopProcessRequests;
}

void Component::registerPathForUninstallation(const QString &path, bool wipe)
{
    d->pathsForUninstallation.append(qMakePair(path, wipe));
}

QList<QPair<QString, bool>> Component::pathesForUninstallation() const
{
    return d->pathsForUninstallation;
}

// Null for an unknown name, and also for a form that has been deleted since it was loaded.
QWidget *Component::userInterface(const QString &name) const
{
    return d->userInterfaces.value(name).data();
}

QStringList Component::userInterfaces() const
{
    return d->userInterfaces.keys();
}

QHash<QString, QPair<QString, QString>> Component::licenses() const
{
    return d->licenses;
}

QScriptValue Component::scriptObject() const
{
    return d->scriptObject;
}

// Gives an invalid value, without calling anything, when there is no core or no loaded script, or
// when the same function is already running.
QScriptValue Component::callScriptMethod(const QString &function, const QScriptValueList &arguments) const
{
    if (!d->core || !d->scriptObject.isValid() || d->runningScriptMethods.contains(function))
        return QScriptValue();
    d->runningScriptMethods.insert(function);
    // Clears the mark on every way out, also when the engine throws; otherwise the function would
    // stay blocked for good.
    const auto done = qScopeGuard([this, &function] { d->runningScriptMethods.remove(function); });
    return d->core->componentScriptEngine()->callScriptMethod(d->scriptObject, function, arguments);
}

void Component::retranslateScript()
{
    callScriptMethod(QStringLiteral("retranslateUi"));
}

void Component::setValidatorCallbackName(const QString &name)
{
    m_validatorCallbackName = name;
}

bool Component::validatePage()
{
    if (m_validatorCallbackName.isEmpty())
        return true;
    // An invalid result converts to false, so a page with a callback but no loaded script is
    // refused.
    return callScriptMethod(m_validatorCallbackName).toBool();
}

// Runs after each real change of a value and copies the ones a view shows into their model roles.
void Component::updateModelData(const QString &key, const QString &value)
{
    if (key == QLatin1String("Virtual")) {
        if (value.toLower() == TrueText)
            setData(PackageManagerCore::virtualComponentsFont(), Qt::FontRole);
    }
    if (key == QLatin1String("RemoteDisplayVersion"))
        setData(value, RemoteDisplayVersionRole);
    if (key == QLatin1String("DisplayName"))
        setData(value, Qt::DisplayRole);
    if (key == QLatin1String("DisplayVersion"))
        setData(value, LocalDisplayVersionRole);
    if (key == QLatin1String("ReleaseDate"))
        setData(value, ReleaseDateRole);
    if (key == QLatin1String("UncompressedSize")) {
        // Shows the total kept by updateUncompressedSize(), which includes the children, and not
        // the value that just changed.
        setData(humanReadableSize(qint64(sizeValue(this, QStringLiteral("UncompressedSizeSum"))), 2),
                SizeRole);
    }

    // Rebuilt whatever key changed, so Description and UpdateText may arrive in either order.
    const QString description = d->values.value(QStringLiteral("Description"));
    const QString updateText = d->values.value(QStringLiteral("UpdateText"));
    if (d->core && d->core->isUpdater() && !updateText.isEmpty()) {
        setData(description + QLatin1String("<br><br>") + tr("Update Info: ") + updateText, Qt::ToolTipRole);
    } else {
        // The tags make Qt treat the text as rich text, which wraps long lines in a tool tip.
        setData(QLatin1String("<html><body>") + description + QLatin1String("</body></html>"), Qt::ToolTipRole);
    }
}

// Adds up the subtree from the leaves, counting checked and partly checked components only. With
// 100 here, a checked child of 50 and an unchecked one of 30, the sum is 150. An unchecked parent
// still adds its checked children.
quint64 Component::updateUncompressedSize()
{
    quint64 size = 0;
    if (checkState() != Qt::Unchecked)
        size = sizeValue(this, QStringLiteral("UncompressedSize"));
    for (Component *child : qAsConst(d->allChildren))
        size += child->updateUncompressedSize();
    setValue(QStringLiteral("UncompressedSizeSum"), QString::number(size));
    // Set directly, because updateModelData() does not react to UncompressedSizeSum.
    setData(humanReadableSize(qint64(size), 2), SizeRole);
    return size;
}

} // namespace Vireo
