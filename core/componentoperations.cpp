// How a component turns its archives, paths and script into operations.
#include "component.h"

#include "component_p.h"
#include "fsengineclienthandler.h"
#include "archivesignature.h"
#include "lib7z_facade.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "updateoperationfactory.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace Vireo {

namespace {

// Only the length of this prefix is used, to cut it from a path.
const QString InstallerScheme = QStringLiteral("installer://");

// A checksum file that lies beside its archive is no payload of its own.
bool isChecksumBesideArchive(const QString &path)
{
    const QFileInfo info(path);
    if (info.suffix() != QLatin1String("sha1"))
        return false;
    // completeBaseName drops the last suffix only, so data.7z.sha1 is matched with data.7z in the
    // same folder. Without that neighbour the checksum file counts as payload.
    return QFileInfo::exists(info.dir().filePath(info.completeBaseName()));
}

// Drops null strings but keeps empty ones, so an empty argument still holds its place. A null
// between two given parameters makes the later ones move up.
QStringList givenParameters(std::initializer_list<const QString *> parameters)
{
    QStringList result;
    for (const QString *parameter : parameters) {
        if (!parameter->isNull())
            result.append(*parameter);
    }
    return result;
}

} // namespace

bool Component::autoCreateOperations() const
{
    return d->autoCreateOperations;
}

void Component::setAutoCreateOperations(bool autoCreateOperations)
{
    d->autoCreateOperations = autoCreateOperations;
}

// createOperation clears this when the user answers Abort to an unknown operation. Ignore leaves
// it as it is.
bool Component::operationsCreatedSuccessfully() const
{
    return d->operationsCreatedSuccessfully;
}

// Fills the list on the first call if automatic creation is on; later calls return the stored
// list. The progress and licence operations come after those for the archives, and are appended
// directly, so they do not get the admin mark that addOperation may set.
QList<WrenUpdater::UpdateOperation *> Component::operations()
{
    if (d->autoCreateOperations && !d->operationsCreated) {
        createOperations();
        WrenUpdater::UpdateOperationFactory &factory = WrenUpdater::UpdateOperationFactory::instance();
        // The pointer is tested apart from operationsCreated, so a second pass would not add
        // another one.
        if (!d->minimumProgressOperation) {
            d->minimumProgressOperation = factory.create(QStringLiteral("MinimumProgress"));
            if (d->minimumProgressOperation) {
                d->minimumProgressOperation->setValue(QStringLiteral("component"), d->name);
                d->operations.append(d->minimumProgressOperation);
            }
        }
        if (!d->licenses.isEmpty() && !d->licenseOperation) {
            d->licenseOperation = factory.create(QStringLiteral("License"));
            if (d->licenseOperation) {
                d->licenseOperation->setValue(QStringLiteral("installer"), QVariant::fromValue(d->core));
                d->licenseOperation->setValue(QStringLiteral("component"), d->name);
                QVariantMap texts;
                // The map is keyed by the first member of the pair, so of two licences with the
                // same key the later one remains.
                for (const QPair<QString, QString> &license : qAsConst(d->licenses))
                    texts.insert(license.first, license.second);
                d->licenseOperation->setValue(QStringLiteral("licenses"), texts);
                d->operations.append(d->licenseOperation);
            }
        }
    }
    return d->operations;
}

void Component::beginInstallation()
{
    callScriptMethod(QStringLiteral("beginInstallation"));
}

// A valid result from the script's own createOperations replaces the default pass over the
// archives, so such a script has to add every operation it needs.
void Component::createOperations()
{
    if (!callScriptMethod(QStringLiteral("createOperations")).isValid()) {
        const QStringList archiveList = archives();
        for (const QString &archive : archiveList)
            createOperationsForArchive(archive);
    }
    // Set for the script's way as well as the default one, so that operations() does not create
    // the list again.
    d->operationsCreated = true;
}

// Tries in turn the checksum rule, the script, extraction and plain copying. A file that is no
// archive ends up in createOperationsForPath, where the script is asked again under that method's
// name.
void Component::createOperationsForArchive(const QString &archive)
{
    if (isChecksumBesideArchive(archive))
        return;
    if (callScriptMethod(QStringLiteral("createOperationsForArchive"), { QScriptValue(archive) }).isValid())
        return;
    // A damaged archive is extracted all the same, so that it fails the run
    // instead of landing in the target as it is.
    if (Lib7z::isSupportedArchive(archive) || Lib7z::isMeantAsArchive(archive)) {
        // The target is still a placeholder here; createOperation passes the arguments through
        // replaceVariables when there is a core.
        if (WrenUpdater::UpdateOperation *operation
            = createOperation(QStringLiteral("Extract"), { archive, QStringLiteral("@TargetDir@") })) {
            addOperation(operation);
        }
        return;
    }
    createOperationsForPath(archive);
}

// Calls itself for each entry of a folder, so the checksum rule and the script apply at every
// level. A valid script result for a folder also takes over its whole content, since the walk
// below is then not reached. A path that is neither file nor folder adds nothing.
void Component::createOperationsForPath(const QString &path)
{
    if (isChecksumBesideArchive(path))
        return;
    if (callScriptMethod(QStringLiteral("createOperationsForPath"), { QScriptValue(path) }).isValid())
        return;

    const QString target = QStringLiteral("@TargetDir@%1").arg(path.mid(InstallerScheme.size() + d->name.size()));
    const QFileInfo info(path);
    if (info.isFile()) {
        if (WrenUpdater::UpdateOperation *operation = createOperation(QStringLiteral("Copy"), { path, target }))
            addOperation(operation);
    } else if (info.isDir()) {
        // Lets pending events run once per folder, so that a large tree does not hold up the event
        // loop until the end.
        QCoreApplication::processEvents();
        // Added before the entries of the folder, so that the folder comes ahead of its files in
        // the list of operations.
        if (WrenUpdater::UpdateOperation *operation = createOperation(QStringLiteral("Mkdir"), { target }))
            addOperation(operation);
        // A link to a folder above it would lead round for ever.
        if (info.isSymLink())
            return;
        // Without the Subdirectories flag the iterator lists direct entries only; the recursion
        // does the descent. Hidden and system entries are asked for because they would otherwise
        // be left out of the target.
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext())
            createOperationsForPath(it.next());
    }
}

// Makes an operation and gives it its values, but does not add it to the list; the caller does
// that. An unknown name gives nullptr after the user was asked, so each caller has to test the
// result.
WrenUpdater::UpdateOperation *Component::createOperation(const QString &operationName, const QStringList &arguments)
{
    WrenUpdater::UpdateOperation *operation = WrenUpdater::UpdateOperationFactory::instance().create(operationName);
    if (!operation) {
        const QMessageBox::StandardButton button = MessageBoxHandler::critical(
            MessageBoxHandler::bestParentWidget(), QStringLiteral("OperationDoesNotExistError"), tr("Error"),
            tr("Error: Operation %1 does not exist").arg(operationName), QMessageBox::Abort | QMessageBox::Ignore,
            QMessageBox::NoButton);
        if (button == QMessageBox::Abort)
            d->operationsCreatedSuccessfully = false;
        return nullptr;
    }
    if (operation->name() == QLatin1String("Delete"))
        operation->setValue(QStringLiteral("performUndo"), false);
    operation->setValue(QStringLiteral("installer"), QVariant::fromValue(d->core));
    // Variables are replaced now, so a later change to one does not reach operations already made.
    // Without a core the arguments stay as given.
    operation->setArguments(d->core ? d->core->replaceVariables(arguments) : arguments);
    operation->setValue(QStringLiteral("component"), d->name);
    return operation;
}

// The admin mark is stored with the operation because rollBackInstallation reads it to decide
// whether the undo needs raised rights.
void Component::addOperation(WrenUpdater::UpdateOperation *operation)
{
    d->operations.append(operation);
    if (FSEngineClientHandler::instance().isActive())
        operation->setValue(QStringLiteral("admin"), true);
}

// A missing RequiresAdminRights tag only leads to a warning; the operation is added and marked all
// the same. The value has to be exactly "true" in lower case to avoid the warning.
void Component::addElevatedOperation(WrenUpdater::UpdateOperation *operation)
{
    if (value(QStringLiteral("RequiresAdminRights"), QStringLiteral("false")) != QLatin1String("true")) {
        qWarning().noquote() << QStringLiteral("\"Component %1 uses addElevatedOperation in the script, but it does "
                                               "not have the needed RequiresAdminRights tag\"").arg(d->name);
    }
    addOperation(operation);
    // Set whether or not the file engine client is active, unlike in addOperation.
    operation->setValue(QStringLiteral("admin"), true);
}

bool Component::addOperation(const QString &operation, const QString &parameter1, const QString &parameter2,
                             const QString &parameter3, const QString &parameter4, const QString &parameter5,
                             const QString &parameter6, const QString &parameter7, const QString &parameter8,
                             const QString &parameter9, const QString &parameter10)
{
    return addOperation(operation, givenParameters({ &parameter1, &parameter2, &parameter3, &parameter4, &parameter5,
                                                     &parameter6, &parameter7, &parameter8, &parameter9,
                                                     &parameter10 }));
}

// False means that no operation of that name could be made. True says only that it was added to
// the list, not that it has run.
bool Component::addOperation(const QString &operation, const QStringList &parameters)
{
    WrenUpdater::UpdateOperation *made = createOperation(operation, parameters);
    if (!made)
        return false;
    addOperation(made);
    return true;
}

bool Component::addElevatedOperation(const QString &operation, const QString &parameter1,
                                     const QString &parameter2, const QString &parameter3,
                                     const QString &parameter4, const QString &parameter5,
                                     const QString &parameter6, const QString &parameter7,
                                     const QString &parameter8, const QString &parameter9,
                                     const QString &parameter10)
{
    return addElevatedOperation(operation, givenParameters({ &parameter1, &parameter2, &parameter3, &parameter4,
                                                             &parameter5, &parameter6, &parameter7, &parameter8,
                                                             &parameter9, &parameter10 }));
}

bool Component::addElevatedOperation(const QString &operation, const QStringList &parameters)
{
    WrenUpdater::UpdateOperation *made = createOperation(operation, parameters);
    if (!made)
        return false;
    addElevatedOperation(made);
    return true;
}

} // namespace Vireo
