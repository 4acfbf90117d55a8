/*
 * Changes one INI entry as the keyed arguments say, and can take a set or an added value back.
 * Perform checks the arguments, makes the parent folder through a nested MkdirOperation, and
 * changes the entry in a callback run by editSettingsFile. What undo needs, such as the earlier
 * value and whether the file was created, goes into the operation's values along the way. Undo
 * reverses the entry first, then clears away a created file, and its folders last.
 */
#include "settingsoperation.h"

#include "mkdiroperation.h"
#include "qsettingswrapper.h"
#include "settingsfilesupport.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Vireo {

namespace {

// These names end up in the operation's saved form, so a changed name would cut undo off from
// values stored under the old one.
const QString CreatedDirKey = QStringLiteral("createddir");
const QString CreatedFileKey = QStringLiteral("createdfile");
const QString OldValueKey = QStringLiteral("oldvalue");

const QStringList Methods = {
    QStringLiteral("set"), QStringLiteral("remove"),
    QStringLiteral("add_array_value"), QStringLiteral("remove_array_value")
};

struct KeyedArguments
{
    explicit KeyedArguments(const Operation &operation)
        : path(operation.argumentKeyValue(QStringLiteral("path")))
        , method(operation.argumentKeyValue(QStringLiteral("method")))
        , key(operation.argumentKeyValue(QStringLiteral("key")))
        , value(operation.argumentKeyValue(QStringLiteral("value")))
    {
    }

    QString path;
    QString method;
    QString key;
    QString value;
};

// A list, or a single text, which counts as a list of one.
bool holdsList(const QVariant &value)
{
    // A missing entry gives an invalid QVariant and is no list. QSettings reads 'a, b' as a list
    // but 'a' as plain text, and QVariant converts both.
    return value.isValid() && value.canConvert<QStringList>();
}

} // namespace

SettingsOperation::SettingsOperation()
{
    setName(QStringLiteral("Settings"));
}

bool SettingsOperation::verifyKeyedArguments()
{
    const KeyedArguments args(*this);
    QStringList missing;
    if (args.path.isEmpty())
        missing << QStringLiteral("path");
    if (args.method.isEmpty())
        missing << QStringLiteral("method");
    if (args.key.isEmpty())
        missing << QStringLiteral("key");
    // An empty value counts as missing; 'remove' alone needs no value.
    if (args.method != QLatin1String("remove") && args.value.isEmpty())
        missing << QStringLiteral("value");
    const QString allArguments = arguments().join(QLatin1String("; "));
    if (!missing.isEmpty()) {
        setError(InvalidArguments, tr("Missing argument(s) '%1' calling '%2' with arguments '%3'.")
            .arg(missing.join(QLatin1String("; ")), name(), allArguments));
        return false;
    }
    if (!Methods.contains(args.method)) {
        setError(InvalidArguments, tr("Current method argument calling '%1' with arguments '%2' is not supported. "
            "Please use set, remove, add_array_value or remove_array_value.").arg(name(), allArguments));
        return false;
    }
    return true;
}

bool SettingsOperation::performOperation()
{
    if (!verifyKeyedArguments())
        return false;
    const KeyedArguments args(*this);
    const QFileInfo file(args.path);
    if (!isSettingsFilePath(args.path)) {
        setError(UserDefinedError, tr("The settings file %1 is no file.").arg(args.path));
        return false;
    }

    WrenUpdater::MkdirOperation mkdir;
    // For /opt/app/conf/a.ini this asks for /opt/app/conf.
    mkdir.setArguments(QStringList(file.absolutePath()));
    mkdir.backup();
    if (!mkdir.performOperation()) {
        setError(mkdir.error(), mkdir.errorString());
        return false;
    }
    // The nested operation ends with this method, so its record moves into this one, where undo
    // finds it.
    WrenUpdater::MkdirOperation::copyFolderRecord(&mkdir, this);
    // Undo removes only a file that this step brought into being.
    if (!file.exists())
        setValue(CreatedFileKey, true);

    const bool written = editSettingsFile(this, args.path, QString(), [&](QSettingsWrapper &settings) {
        const QVariant current = settings.value(args.key);
        if (args.method == QLatin1String("set")) {
            // Stored only when the entry existed, so undo can tell an earlier value from none.
            if (current.isValid())
                setValue(OldValueKey, current);
            settings.setValue(args.key, args.value);
        } else if (args.method == QLatin1String("remove")) {
            settings.remove(args.key);
        } else if (args.method == QLatin1String("add_array_value")) {
            // With 'a' in the entry, adding 'b' stores a and b; a missing entry starts as plain
            // text.
            if (holdsList(current))
                settings.setValue(args.key, current.toStringList() << args.value);
            else
                settings.setValue(args.key, args.value);
        } else if (holdsList(current)) { // remove_array_value
            QStringList list = current.toStringList();
            // Takes out the first match only: a, b, a without a leaves b, a. A list that runs
            // empty stays as an entry.
            list.removeOne(args.value);
            settings.setValue(args.key, list);
        } else {
            settings.remove(args.key);
        }
    });
    // A failed step leaves no folders behind that it made for nothing.
    if (!written && !QFileInfo::exists(args.path))
        mkdir.undoOperation();
    return written;
}

bool SettingsOperation::undoOperation()
{
    if (!verifyKeyedArguments())
        return false;
    const KeyedArguments args(*this);
    // Removals are not undone.
    if (args.method.startsWith(QLatin1String("remove")))
        return true;

    // The user's comments since: written, the file would lose them.
    QString errorText;
    // editSettingsFile makes the same check but would fail the undo; testing first turns a refusal
    // into a warning.
    if (!keepsEveryLine(args.path, &errorText)) {
        qWarning().noquote() << errorText;
        return true;
    }
    bool empty = false;
    const bool written = editSettingsFile(this, args.path, QString(), [&](QSettingsWrapper &settings) {
        const QVariant current = settings.value(args.key);
        if (args.method == QLatin1String("set")) {
            // A value someone set since is theirs to keep.
            if (current.userType() == QMetaType::QString && current.toString() == args.value) {
                // If 'set' turned 80 into 8080, undo writes 80 again; if there was no entry
                // before, it removes the entry.
                if (hasValue(OldValueKey))
                    settings.setValue(args.key, value(OldValueKey));
                else
                    settings.remove(args.key);
            }
        } else if (holdsList(current)) { // add_array_value
            QStringList list = current.toStringList();
            list.removeOne(args.value);
            if (list.isEmpty())
                settings.remove(args.key);
            else
                settings.setValue(args.key, list);
        }
        // Counted after the change but before the sync. No group is open, so the keys of the whole
        // file count.
        empty = settings.allKeys().isEmpty();
    });
    if (!written)
        return false;

    if (!empty || !value(CreatedFileKey).toBool())
        return true;
    QFile file(args.path);
    // With the file still in place its folder cannot go either, so undo stops here and still
    // reports success.
    if (!file.remove()) {
        qWarning().noquote() << file.errorString();
        return true;
    }
    const QString createdDir = value(CreatedDirKey).toString();
    if (!createdDir.isEmpty()) {
        // A fresh MkdirOperation takes over the stored record, so it can undo folders that another
        // instance made.
        WrenUpdater::MkdirOperation mkdir;
        mkdir.setArguments(QStringList(QFileInfo(args.path).absolutePath()));
        WrenUpdater::MkdirOperation::copyFolderRecord(this, &mkdir);
        if (!mkdir.undoOperation())
            qWarning().noquote() << mkdir.errorString();
    }
    return true;
}

} // namespace Vireo
