#include "createshortcutoperation.h"

#include "desktopfolders.h"
#include "error.h"
#include "fileutils.h"
#include "pathkinds.h"
#include "shelllink.h"
#include "symboliclink.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace Vireo {

namespace {

const QString CreatedDirsKey = QStringLiteral("createddirs");
// What stood at the link path, moved aside by perform and put back by undo.
const QString ReplacedKey = QStringLiteral("backupOfReplacedLink");
// The text of the link perform made: undo removes only that link.
const QString LinkTextKey = QStringLiteral("linktext");

// Takes the first argument that starts with key out of the list; null when
// there is none, empty for a key without text.
QString takeKeyedArgument(QStringList *arguments, const QString &key)
{
    for (int i = 0; i < arguments->count(); ++i) {
        if (arguments->at(i).startsWith(key))
            return arguments->takeAt(i).mid(key.length());
    }
    return QString();
}

QString linkFolder(const QString &link)
{
    return QFileInfo(link).absolutePath();
}

// A folder that holds nothing but what the desktop made in it.
bool removeLeftoverFolder(const QString &folder)
{
    removeSystemGeneratedFiles(folder);
    return removeEmptyFolder(folder);
}

// Whether folder lies below programsFolder, not at it: the programs folder
// itself and what is above it are never removed.
bool isBelow(const QString &folder, const QString &programsFolder)
{
    const QString root = QDir::cleanPath(programsFolder);
    return !root.isEmpty() && folder.startsWith(root + QLatin1Char('/')) && folder.length() > root.length() + 1;
}

} // namespace

// The target argument once the keyed arguments are out.
QString CreateShortcutOperation::expectedTarget() const
{
    QStringList args = arguments();
    for (const char *key : { "iconId=", "iconPath=", "workingDirectory=" })
        takeKeyedArgument(&args, QLatin1String(key));
    return args.value(0);
}

CreateShortcutOperation::CreateShortcutOperation()
{
    setName(QStringLiteral("CreateShortcut"));
}

void CreateShortcutOperation::backup()
{
    QStringList created;
    QString folder = linkFolder(arguments().value(1));
    while (!isPresent(folder) && !QDir(folder).isRoot()) {
        created << folder;
        folder = QFileInfo(folder).path();
    }
    setValue(CreatedDirsKey, created);
}

bool CreateShortcutOperation::performOperation()
{
    QStringList args = arguments();
    const QString iconId = takeKeyedArgument(&args, QStringLiteral("iconId="));
    const QString iconPath = takeKeyedArgument(&args, QStringLiteral("iconPath="));
    const QString workingDirectory = takeKeyedArgument(&args, QStringLiteral("workingDirectory="));
    if (args.count() != 2 && args.count() != 3) {
        setInvalidArgumentsError(tr("2 or 3"), QStringLiteral(" (optional: 'workingDirectory=...', "
            "'iconPath=...', 'iconId=...')"));
        return false;
    }

    const QString &target = args.at(0);
    const QString &link = args.at(1);
    const QString folder = linkFolder(link).trimmed();
    errno = 0;
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        setError(UserDefinedError, tr("Could not create folder %1: %2.")
            .arg(QDir::toNativeSeparators(folder), errnoToQString(errno).left(127)));
        return false;
    }

    QString errorText;
    if (isFolder(link)) {
        setError(UserDefinedError, tr("Failed to overwrite %1: %2").arg(QDir::toNativeSeparators(link),
            tr("A folder is in the way.")));
        return false;
    }
    // A retry finds its own link: it is made again, and what it replaced the
    // first time stays recorded.
    QString replaced;
    const QString intended = QFileInfo(target).absoluteFilePath();
    if (QFileInfo(link).isSymLink() && Platform::symbolicLinkTarget(link) == intended) {
        if (!Platform::removeSymbolicLink(link, &errorText)) {
            setError(UserDefinedError, tr("Failed to overwrite %1: %2").arg(QDir::toNativeSeparators(link), errorText));
            return false;
        }
    } else if (isPresent(link)) {
        try {
            replaced = generateTemporaryFileName(link);
        } catch (const Vireo::Error &error) {
            errorText = error.message();
        }
        if (replaced.isEmpty() || !renameOverwriting(link, replaced)) {
            if (errorText.isEmpty())
                errorText = tr("It cannot be moved aside.");
            setError(UserDefinedError, tr("Failed to overwrite %1: %2").arg(QDir::toNativeSeparators(link), errorText));
            return false;
        }
        setValue(ReplacedKey, replaced);
    }

    Platform::ShellLink shortcut;
    shortcut.target = target;
    shortcut.workingDirectory = workingDirectory.isEmpty() ? QFileInfo(target).absolutePath() : workingDirectory;
    shortcut.arguments = args.value(2);
    shortcut.iconPath = iconPath;
    shortcut.iconId = iconId.toInt();
    if (!Platform::createShellLink(link, shortcut, &errorText)) {
        setError(UserDefinedError, tr("Could not create link %1: %2").arg(QDir::toNativeSeparators(link), errorText));
        if (!replaced.isEmpty() && !isPresent(link) && renameOverwriting(replaced, link))
            clearValue(ReplacedKey);
        return false;
    }
    setValue(LinkTextKey, Platform::symbolicLinkTarget(link));
    return true;
}

bool CreateShortcutOperation::undoOperation()
{
    const QString link = arguments().value(1);
    // A file or another link the user put there since stays.
    const QString made = hasValue(LinkTextKey) ? value(LinkTextKey).toString()
                                                 : QFileInfo(expectedTarget()).absoluteFilePath();
    const QFileInfo info(link);
    QString errorText;
    if (info.isSymLink() && Platform::symbolicLinkTarget(link) == made) {
        if (!Platform::removeSymbolicLink(link, &errorText))
            qDebug() << "Cannot delete:" << link;
    } else if (isPresent(link)) {
        qDebug() << "Cannot delete:" << link << "- it is no longer the link made here";
    }
    const QString replaced = value(ReplacedKey).toString();
    if (!replaced.isEmpty() && isPresent(replaced) && !isPresent(link) && renameOverwriting(replaced, link))
        clearValue(ReplacedKey);

    const QStringList created = value(CreatedDirsKey).toStringList();
    for (const QString &folder : created) {
        if (!removeLeftoverFolder(folder))
            break;
    }

    // Folders of a programs folder that the shortcut left empty go too, up
    // to the programs folder itself.
    const QString programsFolders[] = { Platform::userProgramsFolder(), Platform::commonProgramsFolder() };
    QString folder = QDir::cleanPath(linkFolder(link));
    for (const QString &programsFolder : programsFolders) {
        while (isBelow(folder, programsFolder) && QFileInfo(folder).isDir() && removeLeftoverFolder(folder))
            folder = QFileInfo(folder).path();
    }
    return true;
}

} // namespace Vireo
