/*
 * Fills a new or empty folder with the metadata from the program's resources, then adds the data
 * archives read out of an installer binary, and can take it all away again. performOperation hands
 * a path list to createRepository and turns its exceptions into the operation's error. That list,
 * stored under "files" when AutoHelper goes out of scope, and the folder stored under "createddir"
 * are what undoOperation works from. The list therefore has to match the disk throughout: a file
 * is entered when it is made and struck off when it is removed, because undo fails at a path it
 * cannot remove.
 */
#include "createlocalrepositoryoperation.h"

#include "binarycontent.h"
#include "binaryformat.h"
#include "copydirectoryoperation.h"
#include "error.h"
#include "fileutils.h"
#include "lib7z_facade.h"
#include "mkdiroperation.h"
#include "packagemanagercore.h"
#include "plainfilename.h"
#include "regularfile.h"
#include "sevenzipexception.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSharedPointer>

#include <cerrno>
#include <cstring>

namespace Vireo {

// Reports the start and end of a step and, on every way out, stores the
// paths collected so far.
class AutoHelper
{
public:
    explicit AutoHelper(CreateLocalRepositoryOperation *op)
        : operation(op)
    {
        emit operation->progressChanged(0.0);
    }
    virtual ~AutoHelper()
    {
        emit operation->progressChanged(1.0);
        operation->setValue(QStringLiteral("files"), files);
    }

    // Filled through the pointer that performOperation passes on, so paths entered before an
    // exception are still here when the destructor stores them.
    QStringList files;
    CreateLocalRepositoryOperation *operation;
};

namespace {

// The owner may read and write, group and others only read, and nobody may execute.
const QFile::Permissions WritablePermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
    | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;

// Qt resource files report themselves as read-only and a copy can inherit that. Windows refuses to
// delete a read-only file, which would stop the removals later in the run and in undo. Only files
// are changed; folders keep their permissions.
void setWritePermissions(const QString &folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // setPermissions follows a link and would change the file it points to, possibly outside
        // the folder.
        if (QFileInfo(path).isSymLink())
            continue;
        if (!QFile::setPermissions(path, WritablePermissions))
            throw Vireo::Error(QCoreApplication::translate("UpdateOperation", "Could not set file permissions %1!").arg(path));
    }
}

// Strikes the paths under a folder off the list once the folder is gone. Going from the back keeps
// the indexes still to be visited valid after removeAt.
void dropPathsBelow(QStringList *files, const QString &folder)
{
    // The slash limits the match to real children: for "R/config" the prefix "R/config/" matches
    // "R/config/a.xml" but not "R/config2/a.xml".
    const QString prefix = folder + QLatin1Char('/');
    for (int i = files->size() - 1; i >= 0; --i) {
        if (files->at(i).startsWith(prefix))
            files->removeAt(i);
    }
}

// The free functions here have no class whose tr they could use. Naming the class as context lets
// them share its translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("Vireo::CreateLocalRepositoryOperation", text);
}

// Packs folder into R/<version>meta.7z, removes the files directly in the
// folder and moves the archive into it.
QString createMetaArchive(const QString &repository, const QString &folder, const QString &version,
    QStringList *files)
{
    // Version "1.2.0" gives "1.2.0meta.7z"; an empty version gives plain "meta.7z".
    const QString archiveName = version + QLatin1String("meta.7z");
    // Built beside the folder and not in it, so the archive is not packed into itself. The
    // repository path has to end with a slash for this to work.
    const QString temporary = repository + archiveName;
    {
        // The inner scope closes the file before it is renamed below. The originals are deleted
        // only after createArchive has returned, so an exception from it leaves them in place.
        QFile archive(temporary);
        openForWrite(&archive, temporary);
        Lib7z::createArchive(&archive, QStringList(folder));
    }

    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
        | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Real subfolders stay, with what they hold. A link to a folder also answers isDir, but it
        // is removed like a file, without touching its target.
        if (entry.isDir() && !entry.isSymLink())
            continue;
        QFile file(entry.absoluteFilePath());
        if (!file.remove())
            throw Vireo::Error(tr("Could not remove file %1: %2").arg(entry.absoluteFilePath(), file.errorString()));
        files->removeAll(entry.absoluteFilePath());
    }

    const QString target = dir.absoluteFilePath(archiveName);
    QFile archive(temporary);
    // QFile::rename does not overwrite, so it relies on the loop above having cleared a file of
    // the same name out of the folder.
    if (!archive.rename(target))
        throw Vireo::Error(tr("Could not move file %1 to %2. Error: %3").arg(temporary, target, archive.errorString()));
    return target;
}

} // namespace

CreateLocalRepositoryOperation::CreateLocalRepositoryOperation()
{
    setName(QStringLiteral("CreateLocalRepository"));
}

bool CreateLocalRepositoryOperation::performOperation()
{
    // Declared outside the try block, so the paths are stored and the final progress is sent only
    // after a catch branch has set the error.
    AutoHelper helper(this);
    if (arguments().count() != 2) {
        setInvalidArgumentsError(tr("exactly 2"));
        return false;
    }
    try {
        // A plain false means createRepository has already set the error from a nested operation;
        // its other failures arrive as exceptions.
        return createRepository(&helper.files);
    } catch (const Vireo::Error &error) {
        setError(UserDefinedError, error.message());
    } catch (const Lib7z::SevenZipException &error) {
        setError(UserDefinedError, error.message());
    } catch (...) {
        setError(UserDefinedError, tr("Unknown exception caught: %1.").arg(QLatin1String(Q_FUNC_INFO)));
    }
    return false;
}

// The order matters: checks that touch nothing, the folder, the metadata, the meta archives, the
// data archives, and last the leftovers. Paths are put at the front of the list, so undo, reading
// from the front, removes the newest files first.
bool CreateLocalRepositoryOperation::createRepository(QStringList *files)
{
    const QString installerPath = QFileInfo(arguments().at(0)).absoluteFilePath();
    // The closing slash is relied on below, where names such as "Updates.xml" are simply appended.
    const QString repository = QFileInfo(arguments().at(1)).absoluteFilePath() + QLatin1Char('/');

    // The core answers for the running executable's own configuration; the
    // content of another installer (the dump's input) is not its to judge.
    PackageManagerCore *core = value(QStringLiteral("installer")).value<PackageManagerCore *>();
    // Canonical paths see through links, so starting the program by a link still counts as reading
    // itself. The canonical path of a missing file is empty and does not match the running
    // program.
    const bool readsItself = QFileInfo(installerPath).canonicalFilePath()
        == QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (core && readsItself) {
        if (!core->isOfflineOnly())
            throw Vireo::Error(tr("Installer needs to be an offline version: %1.").arg(QDir::toNativeSeparators(installerPath)));
    }

    // Without metadata there is no repository to make: touch nothing.
    const QString metadataUpdates = QStringLiteral(":/metadata/Updates.xml");
    if (!QFileInfo(metadataUpdates).isFile())
        throw Vireo::Error(tr("Could not open file: %1").arg(metadataUpdates));

    // Only a folder this step made, or an empty one, is ever filled and
    // later removed: the path may name a folder full of someone's files.
    const QFileInfo repositoryInfo(repository);
    if (repositoryInfo.exists() || repositoryInfo.isSymLink()) {
        if (!repositoryInfo.isDir() || repositoryInfo.isSymLink())
            throw Vireo::Error(tr("Could not create target dir: %1.").arg(QDir::toNativeSeparators(repository)));
        // Hidden and system entries are asked for explicitly, or a folder holding only such files
        // would pass as empty.
        if (!QDir(repository).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            throw Vireo::Error(tr("The repository directory %1 exists and is not empty.")
                .arg(QDir::toNativeSeparators(repository)));
    }

    WrenUpdater::MkdirOperation mkdir;
    mkdir.setArguments(QStringList(repository));
    mkdir.backup();
    if (!mkdir.performOperation()) {
        setError(mkdir.error(), mkdir.errorString());
        return false;
    }
    // Stored at once, so undo knows the folder even when a later step fails.
    setValue(QStringLiteral("createddir"), mkdir.value(QStringLiteral("createddir")));

    {
        CopyDirectoryOperation copy;
        copy.setArguments({QStringLiteral(":/metadata/"), repository});
        connect(&copy, &CopyDirectoryOperation::outputTextChanged, this,
            &CreateLocalRepositoryOperation::outputTextChanged);
        // The list is fetched before the result is judged: a copy that breaks off halfway still
        // leaves its files on record for undo.
        const bool copied = copy.performOperation();
        *files = copy.value(QStringLiteral("files")).toStringList();
        if (!copied) {
            setError(copy.error(), copy.errorString());
            return false;
        }
    }

    emit progressChanged(0.25);
    setWritePermissions(repository);

    const QString updatesPath = repository + QLatin1String("Updates.xml");
    QFile updatesFile(updatesPath);
    if (!QFileInfo(updatesPath).isFile() || !updatesFile.open(QIODevice::ReadOnly))
        throw Vireo::Error(tr("Could not open file: %1").arg(updatesFile.fileName()));
    QDomDocument document;
    QString parseError;
    if (!document.setContent(&updatesFile, &parseError))
        throw Vireo::Error(tr("Could not read: %1. Error: %2").arg(updatesFile.fileName(), parseError));
    updatesFile.close();

    // Package name to version. A name listed twice keeps the version that comes last.
    QHash<QString, QString> versions;
    for (QDomElement update = document.documentElement().firstChildElement(QStringLiteral("PackageUpdate"));
         !update.isNull(); update = update.nextSiblingElement(QStringLiteral("PackageUpdate"))) {
        QString packageName;
        QString version;
        for (QDomElement child = update.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (child.tagName() == QLatin1String("Name"))
                packageName = child.text();
            else if (child.tagName() == QLatin1String("Version"))
                version = child.text();
        }
        // The name is appended to the repository path as a folder, so it has to be a single path
        // component.
        if (!isPlainFileName(packageName))
            throw Vireo::Error(tr("Invalid package name in %1: \"%2\".").arg(updatesFile.fileName(), packageName));
        // The version becomes the start of a file name, where a separator would point into another
        // folder. An empty version is accepted.
        if (version.contains(QLatin1Char('/')) || version.contains(QLatin1Char('\\')) || version.contains(QChar(0)))
            throw Vireo::Error(tr("Invalid version of %1 in %2: \"%3\".").arg(packageName, updatesFile.fileName(), version));
        versions.insert(packageName, version);
    }

    emit progressChanged(0.5);

    const QSharedPointer<QFile> installer = QSharedPointer<QFile>::create(installerPath);
    if (isIrregularFile(installerPath) || !installer->open(QIODevice::ReadOnly)) {
        throw Vireo::Error(tr("Could not open file: %1. Error: %2").arg(installerPath,
            installer->isOpen() ? tr("It is not a regular file.") : installer->errorString()));
    }
    const BinaryLayout layout = BinaryContent::readBinaryLayout(installer.data(),
        BinaryContent::findMagicCookie(installer.data(), MagicCookie));
    const VireoCreator::ComponentIndex index = BinaryContent::readComponentIndex(installer, layout);

    // Package folders lie directly in the repository.
    const QFileInfoList packageFolders = QDir(repository).entryInfoList(QDir::Dirs | QDir::Hidden
        | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    // Handles the packages whose folder came with the metadata. take() removes each from versions,
    // leaving the rest for the second loop. With A 1.0 and B 2.0 listed but only folder A present,
    // this loop makes A/1.0meta.7z, and the later one creates B and B/2.0meta.7z.
    for (const QFileInfo &folder : packageFolders) {
        const QString packageName = folder.fileName();
        const QString path = folder.absoluteFilePath();
        if (versions.contains(packageName)) {
            files->prepend(createMetaArchive(repository, path, versions.take(packageName), files));
            emit outputTextChanged(files->first());
        }

        // Data archives must come after the meta archive: createMetaArchive packs the folder and
        // deletes the files directly in it, so archives written earlier would be swallowed.
        const VireoCreator::Component component = index.componentByName(packageName.toUtf8());
        const auto archives = component.archives();
        for (const QSharedPointer<VireoCreator::Archive> &archive : archives) {
            const QString archiveName = QString::fromUtf8(archive->name());
            if (!isPlainFileName(archiveName))
                throw Vireo::Error(tr("Invalid archive name of %1: \"%2\".").arg(packageName, archiveName));
            if (!archive->open(QIODevice::ReadOnly))
                continue;
            const QString target = path + QLatin1Char('/') + archiveName;
            QFile out(target);
            openForWrite(&out, target);
            // Entered before the copy starts, so a half-written file is on record if blockingCopy
            // fails.
            files->prepend(target);
            blockingCopy(archive.data(), &out, archive->size());
            archive->close();
            emit outputTextChanged(target);
        }
    }

    emit progressChanged(0.75);

    // What is left had no folder among the metadata. The folder made here is empty, and so is the
    // content its meta archive packs.
    for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
        const QString path = repository + it.key();
        if (!QDir().mkpath(path))
            throw Vireo::Error(tr("Could not create target dir: %1.").arg(path));
        files->prepend(createMetaArchive(repository, path, it.value(), files));
        emit outputTextChanged(files->first());
    }

    // The repository is complete by now, so a failure to clear these leftovers does not fail the
    // operation.
    try {
        for (const QString &folder : {QStringLiteral("installer-config"), QStringLiteral("config")}) {
            const QString path = repository + folder;
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
                removeDirectory(path);
                dropPathsBelow(files, path);
            }
        }
        const QFileInfoList resources = QDir(repository).entryInfoList({QStringLiteral("*.qrc")},
            QDir::Files | QDir::Hidden);
        for (const QFileInfo &resource : resources) {
            // A file that could not be deleted stays on the list, and undo tries it again.
            if (QFile::remove(resource.absoluteFilePath()))
                files->removeAll(resource.absoluteFilePath());
        }
    } catch (...) {
    }

    // Set only on success, with the closing slash.
    setValue(QStringLiteral("local-repo"), repository);
    return true;
}

bool CreateLocalRepositoryOperation::undoOperation()
{
    AutoHelper helper(this);
    const QString createdDir = value(QStringLiteral("createddir")).toString();
    // cleanPath drops a closing slash, unlike the path in createRepository, so the comparisons
    // below add their own.
    const QString repository = QDir::cleanPath(QFileInfo(arguments().value(1)).absoluteFilePath());
    const QStringList files = value(QStringLiteral("files")).toStringList();
    for (const QString &path : files) {
        emit outputTextChanged(tr("Removing file: %0").arg(path));
        QFile file(path);
        if (!file.remove()) {
            setError(InvalidArguments, tr("Could not remove %0.").arg(path));
            return false;
        }
        // Emptied folders go, up to the repository folder and never above it.
        QDir folder = QFileInfo(path).absoluteDir();
        // After R/A/1.0meta.7z is gone and R/A is empty, R/A is removed and the walk moves to R. R
        // does not start with "R/", so the loop ends there.
        while (folder.absolutePath().startsWith(repository + QLatin1Char('/')) && folder.isEmpty(QDir::AllEntries
               | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // The path is noted first because cdUp changes folder, and the removal is then done
            // from the parent.
            const QString emptied = folder.absolutePath();
            if (!folder.cdUp() || !folder.rmdir(emptied))
                break;
        }
    }
    setValue(QStringLiteral("files"), QStringList());

    const QFileInfo created(createdDir);
    // Without a recorded folder only the files go and the repository folder stays. A file system
    // root is never removed.
    if (createdDir.isEmpty() || created.isRoot() || !created.isDir())
        return true;
    // The repository folder and the parents made for it, innermost first.
    const QString top = QDir::cleanPath(created.absoluteFilePath());
    // With repository /srv/a/b/repo and createddir /srv/a, the loop removes repo and then b, and
    // /srv/a follows below. If both are the same folder, the loop does not run.
    QString current = repository;
    while (current != top && current.startsWith(top + QLatin1Char('/'))) {
        // rmdir takes only empty folders, so files the system put there have to go first.
        removeSystemGeneratedFiles(current);
        if (!QDir().rmdir(current))
            break;
        current = QFileInfo(current).absolutePath();
    }
    removeSystemGeneratedFiles(top);
    // Cleared so that the message cannot show an error left by an earlier call. If the loop above
    // broke off, its folder is still inside top, and this rmdir fails and reports it.
    errno = 0;
    const bool removed = QDir().rmdir(top);
    if (!removed) {
        setError(UserDefinedError, tr("Cannot remove directory %1: %2").arg(created.absoluteFilePath(),
            QString::fromLocal8Bit(std::strerror(errno)).left(127)));
    }
    setValue(QStringLiteral("files"), QStringList());
    return removed;
}

} // namespace Vireo
