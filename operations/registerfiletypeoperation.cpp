/*
 * Links a file extension to an open command, in the registry's classes and through a desktop
 * association. Both directions derive the same keys from the arguments, so undo needs the
 * arguments that were used to register. The extension's values are recorded before and after the
 * registry writes. Undo compares the present state with the later record to decide whether to
 * restore the earlier one or to remove just its own entry.
 */
#include "registerfiletypeoperation.h"

#include "filetypeassociation.h"
#include "packagemanagercore.h"
#include "plainfilename.h"
#include "qsettingswrapper.h"

#include <QVariantHash>

namespace Vireo {

namespace {

// The values below the extension key before registration, which undo writes back.
const QString OldTypeKey = QStringLiteral("oldType");
// The same values right after registration. Undo takes any difference from them as a change made
// by somebody else.
const QString NewTypeKey = QStringLiteral("newType");

// The arguments sorted into identifier and positions, with the three registry keys that follow
// from them.
struct Registration
{
    QString progId;
    QStringList positional;
    QString extensionKey;
    QString progIdKey;
    QString applicationKey;
};

// The first "ProgId=" argument names the identifier; it does not count as a position.
Registration registrationOf(const QStringList &arguments)
{
    Registration registration;
    bool found = false;
    for (const QString &argument : arguments) {
        // The number 7 below is the length of "ProgId=". From "txt", "ProgId=My.Txt", "edit %1"
        // the identifier is My.Txt and the positions are "txt" and "edit %1". A second such
        // argument counts as a position.
        if (!found && argument.startsWith(QLatin1String("ProgId="))) {
            registration.progId = argument.mid(7);
            found = true;
        } else {
            registration.positional << argument;
        }
    }
    // The extension is expected without its dot, which the key adds: "txt" gives
    // Software/Classes/.txt. With no identifier, or an empty one, it becomes txt_auto_file.
    const QString extension = registration.positional.value(0);
    if (registration.progId.isEmpty())
        registration.progId = QStringLiteral("%1_auto_file").arg(extension);
    registration.extensionKey = QStringLiteral("Software/Classes/.%1").arg(extension);
    registration.progIdKey = QStringLiteral("Software/Classes/") + registration.progId;
    registration.applicationKey = QStringLiteral("Software/Classes/Applications/") + registration.progId;
    return registration;
}

// A separator or ".." would make the key another one, whose undo removes what
// is not ours, or one the store refuses half-way through the registration.
bool isKeySegment(const QString &text)
{
    return isPlainFileName(text);
}

// Without an installer object the answer is false, which means the current user.
bool isForAllUsers(const Operation &operation)
{
    const PackageManagerCore *core = operation.value(QStringLiteral("installer")).value<PackageManagerCore *>();
    return core && core->value(QStringLiteral("AllUsers")) == QLatin1String("true");
}

// Performing and undoing both choose the root here. "AllUsers" must have the same value both
// times, or undo would look under the other root.
QString registryRoot(const Operation &operation)
{
    return isForAllUsers(operation) ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER");
}

// Position 3, the content type, is not copied: the caller has already turned it into the MIME type
// passed in.
FileTypeAssociation::Type associationOf(const Operation &operation, const Registration &registration,
    const QString &mimeType)
{
    FileTypeAssociation::Type type;
    type.progId = registration.progId;
    type.extension = registration.positional.value(0);
    type.command = registration.positional.value(1);
    type.description = registration.positional.value(2);
    type.mimeType = mimeType;
    type.icon = registration.positional.value(4);
    type.allUsers = isForAllUsers(operation);
    return type;
}

// Names are relative to the key and include those in subgroups, such as "OpenWithProgIds/My.Txt",
// so the result can be written back within the same group. The group must be closed again because
// the callers go on with full keys on the same object.
QVariantHash readHive(QSettingsWrapper &settings, const QString &key)
{
    QVariantHash values;
    settings.beginGroup(key);
    const QStringList keys = settings.allKeys();
    for (const QString &name : keys)
        values.insert(name, settings.value(name));
    settings.endGroup();
    return values;
}

} // namespace

RegisterFileTypeOperation::RegisterFileTypeOperation()
{
    setName(QStringLiteral("RegisterFileType"));
}

// All arguments are checked before the first registry write, so invalid ones leave no partial
// registration.
bool RegisterFileTypeOperation::performOperation()
{
    const Registration registration = registrationOf(arguments());
    const QStringList &args = registration.positional;
    if (args.count() < 2 || args.count() > 5) {
        setInvalidArgumentsError(tr("2 to 5"));
        return false;
    }
    if (!isKeySegment(args.at(0)) || !isKeySegment(registration.progId)) {
        setError(InvalidArguments, tr("The file extension and the identifier must not be empty, \".\" or \"..\" nor "
            "contain \"/\", \"\\\" or NUL: %1, %2").arg(args.at(0), registration.progId));
        return false;
    }
    const QString command = args.at(1);
    const QString description = args.value(2);
    const QString contentType = args.value(3);
    const QString icon = args.value(4);
    // Each becomes a line of a desktop file.
    for (const QString &text : { command, description, icon }) {
        if (!FileTypeAssociation::isOneLine(text)) {
            setError(InvalidArguments, tr("Register File Type: the command, the description and the icon must be "
                "one line each."));
            return false;
        }
    }
    QString errorText;
    const QString mimeType = FileTypeAssociation::mimeTypeFor(contentType, registration.progId, &errorText);
    // An empty MIME type signals a refused content type or identifier, and the reason is in
    // errorText.
    if (mimeType.isEmpty()) {
        setError(InvalidArguments, errorText);
        return false;
    }

    QSettingsWrapper settings(registryRoot(*this), QSettings::NativeFormat);
    // This must run before the first setValue() below, or the record would already hold the new
    // registration.
    setValue(OldTypeKey, readHive(settings, registration.extensionKey));

    settings.setValue(registration.extensionKey + QLatin1String("/Default"), registration.progId);
    // The identifier is the name of the value, so the value itself can be empty. Undo can remove
    // this one entry without touching those of other programs.
    settings.setValue(QStringLiteral("%1/OpenWithProgIds/%2").arg(registration.extensionKey, registration.progId),
        QString());
    settings.setValue(registration.progIdKey + QLatin1String("/shell/Open/Command/Default"), command);
    settings.setValue(registration.applicationKey + QLatin1String("/shell/Open/Command/Default"), command);
    // Empty optional arguments write nothing, so a content type already set for the extension
    // stays.
    if (!contentType.isEmpty())
        settings.setValue(registration.extensionKey + QLatin1String("/Content Type"), contentType);
    if (!description.isEmpty())
        settings.setValue(registration.progIdKey + QLatin1String("/Default"), description);
    if (!icon.isEmpty())
        settings.setValue(registration.progIdKey + QLatin1String("/DefaultIcon/Default"), icon);

    // Read back from the store rather than built from the arguments, since the key may also hold
    // earlier values that were not overwritten. Undo compares against the complete set.
    setValue(NewTypeKey, readHive(settings, registration.extensionKey));
    // The desktop learns of new associations from the store itself: there is
    // no shell to notify.
    settings.sync();
    // QSettings may delay its writes, so the status tells of a failure only after sync().
    if (settings.status() != QSettings::NoError) {
        setError(UserDefinedError, tr("Register File Type: Could not write the registration of %1 to the registry.")
            .arg(args.at(0)));
        return false;
    }
    // What the desktop reads; the store keeps a copy.
    FileTypeAssociation association(this, associationOf(*this, registration, mimeType));
    if (!association.write(&errorText)) {
        setError(UserDefinedError, tr("Register File Type: %1").arg(errorText));
        return false;
    }
    return true;
}

bool RegisterFileTypeOperation::undoOperation()
{
    const Registration registration = registrationOf(arguments());
    const int count = registration.positional.count();
    // The checks are repeated because remove() deletes a key with everything below it, so the
    // names must be sound here as well.
    if (count < 2 || count > 5 || !isKeySegment(registration.positional.at(0))
        || !isKeySegment(registration.progId)) {
        setError(InvalidArguments, tr("Register File Type: Invalid arguments"));
        return false;
    }

    QSettingsWrapper settings(registryRoot(*this), QSettings::NativeFormat);
    if (readHive(settings, registration.extensionKey) == value(NewTypeKey).toHash()) {
        // Clearing the key first drops values that registration added. If Default was A and became
        // B with OpenWithProgIds/B beside it, clearing and writing back leaves just Default with
        // A.
        settings.remove(registration.extensionKey);
        const QVariantHash oldType = value(OldTypeKey).toHash();
        settings.beginGroup(registration.extensionKey);
        for (auto it = oldType.cbegin(); it != oldType.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.endGroup();
    } else {
        // Another program registered the extension since: take back only our entry.
        settings.remove(QStringLiteral("%1/OpenWithProgIds/%2").arg(registration.extensionKey, registration.progId));
    }
    // These two keys are named after the identifier, not the extension, so they go whichever way
    // the extension was handled.
    settings.remove(registration.progIdKey);
    settings.remove(registration.applicationKey);
    settings.sync();
    QString errorText;
    // The same content type and identifier are used as during registration, so that the
    // association being undone is the one that was written.
    const QString mimeType = FileTypeAssociation::mimeTypeFor(registration.positional.value(3), registration.progId,
        &errorText);
    if (!mimeType.isEmpty())
        FileTypeAssociation(this, associationOf(*this, registration, mimeType)).undo();
    // The registry status is checked last, so the desktop association is undone even when the
    // registry reports an error.
    if (settings.status() != QSettings::NoError) {
        setError(UserDefinedError, tr("Register File Type: Could not remove the registration of %1 from the registry.")
            .arg(registration.positional.at(0)));
        return false;
    }
    return true;
}

} // namespace Vireo
