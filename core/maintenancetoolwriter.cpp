/*
 * Builds the maintenance tool and its data file under temporary names and leaves it to small shell
 * scripts to move them into place. writeUninstaller drives the work: it sees to the folder, picks
 * the executable and the file that holds the resources so far, has writeUninstallerBinary copy the
 * executable part and writeUninstallerBinaryData add resources and operations, then calls
 * deferredRename. The data normally gets a file of its own; when that fails it is appended to the
 * new executable. Failures travel as Error exceptions, and the tool counts as pending until the
 * renames have been handed over.
 */
#include "packagemanagercore_p.h"

#include "afterexitscript.h"
#include "binarycontent.h"
#include "binaryformat.h"
#include "binarylayout.h"
#include "error.h"
#include "fsengineclienthandler.h"
#include "fileutils.h"
#include "gainedrights.h"
#include "progresscoordinator.h"
#include "protectedfolder.h"
#include "regularfile.h"
#include "updateoperation.h"
#include "wrensavefile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <memory>

namespace Vireo {

namespace {

// The new executable and the new data file are built under this suffix beside the files they
// replace, so the old ones stay in use until the scripts run.
const char *const NewSuffix = ".new";

// Moves the new file over the old one, only while it is the file this run
// wrote (a second run may have put its own there meanwhile), or removes the
// old one when this run wrote none on purpose; optionally starts the new tool.
const char RenameActions[] =
    "# $2 new file, $3 file to replace, $4 1 to restart,\n"
    "# $5 move or remove, $6 the new file's device:inode or empty\n"
    "if [ \"$5\" = remove ]; then\n"
    "    rm -f -- \"$3\"\n"
    "elif [ -f \"$2\" ] && [ ! -L \"$2\" ] \\\n"
    "    && { [ -z \"$6\" ] || [ \"$(stat -c %d:%i -- \"$2\" 2>/dev/null)\" = \"$6\" ]; }; then\n"
    "    mv -f -- \"$2\" \"$3\"\n"
    "fi\n"
    "if [ \"$4\" = 1 ]; then\n"
    "    \"$3\" --updater >/dev/null 2>&1 &\n"
    "fi\n";

// A QIODevice knows no file name, so the caller passes the one the message shows.
void seekOrThrow(QIODevice *device, qint64 position, const QString &name)
{
    if (!device->seek(position)) {
        throw Error(PackageManagerCore::tr("Failed to seek in file %1: %2").arg(name, device->errorString()));
    }
}

// The executable part of a binary: everything before its appended content.
BinaryLayout executableLayout(QFile *file)
{
    // Looks for the cookie of an executable; a data file ends in MagicCookieDataFile and is looked
    // up with that one instead.
    return BinaryContent::readBinaryLayout(file, BinaryContent::findMagicCookie(file, MagicCookie));
}

} // namespace

// Estimates in bytes what writing the tool will take. 0 means that no estimate is possible: the
// file is missing, irregular or unreadable. A maintenance tool counts just its data file, an
// installer counts the executable part it copies plus the resources.
quint64 PackageManagerCorePrivate::maintenanceToolSize() const
{
    // Room for the recorded operations, which are not known yet.
    const quint64 operationsAllowance = 64 * 1024;
    try {
        if (!isInstaller()) {
            // The data file is written anew beside the old one.
            const QFileInfo data(dataFilePath());
            return data.isFile() ? quint64(data.size()) + operationsAllowance : 0;
        }
        const QString path = installerBinaryPath.isEmpty() ? runningExecutablePath() : installerBinaryPath;
        if (isIrregularFile(path))
            return 0;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const BinaryLayout layout = executableLayout(&file);
        // The executable part with its trailer, and the resources its data
        // file carries.
        quint64 size = quint64(layout.endOfData - layout.dataBlockSize) + 6 * sizeof(qint64);
        // With endOfData at 5000000, a data block of 2000000 and segments of 300000 and 100000,
        // the sum is 3000000 + 48 + 400000, and the allowance of 65536 makes it 3465584.
        for (const Range &segment : layout.metadataResourceSegments)
            size += quint64(segment.length());
        return size + operationsAllowance;
    } catch (const Error &) {
        return 0;
    }
}

QString PackageManagerCorePrivate::dataFilePath() const
{
    return BinaryContent::dataFileName(uninstallerPath());
}

// Finds out by creating a file in the target folder and removing it again, which also covers
// causes that permission bits do not show, such as a read-only mount. An Error from the creation
// counts as not writable.
bool PackageManagerCorePrivate::targetDirectoryWritable() const
{
    const QString prefix = QStringLiteral("testjsfdjlkdsjflkdsjfldsjlfds%1")
                               .arg(QRandomGenerator::global()->bounded(1000));
    try {
        const std::unique_ptr<QFile> probe = createExclusiveFile(targetDir(), prefix);
        const bool writable = probe->isWritable();
        probe->close();
        probe->remove();
        return writable;
    } catch (const Error &) {
        return false;
    }
}

// The list is taken by value, so the folder operation added below does not show up in the caller's
// list. Both new files are complete before the first deferredRename; an Error up to that point
// leaves the installed executable and data file as they were.
void PackageManagerCorePrivate::writeUninstaller(QList<WrenUpdater::UpdateOperation *> operations)
{
    // Nothing is written before it is known that it may be.
    GainedRights rights(core);
    if (!fileEngineClient->isActive() && !targetDirectoryWritable())
        rights.gain();

    const QString toolPath = uninstallerPath();
    const QString toolFolder = QFileInfo(toolPath).absolutePath();
    if (!QFileInfo::exists(toolFolder)) {
        // The folder is made by an operation so that its creation is recorded in the tool's data
        // with the others. takeOwnedOperation moves it out of ownedOperations before the list gets
        // it.
        WrenUpdater::UpdateOperation *mkdir = createOwnedOperation(QStringLiteral("Mkdir"));
        mkdir->setArguments(QStringList(toolFolder));
        runOperation(mkdir, Backup);
        runOperation(mkdir, Perform);
        operations.append(takeOwnedOperation(mkdir));
    }

    try {
        bool newExecutable = false;
        bool replacement = false;

        const QString replacementPath = replaceVariables(replacementBaseBinary);
        if (!replacementPath.isEmpty() && QFileInfo::exists(replacementPath)) {
            qDebug() << "Got a replacement keelson binary:" << replacementPath;
            // A replacement that cannot be copied is only logged. newExecutable then stays false
            // and the steps below go on as if no replacement had been given.
            bool written = false;
            try {
                QFile source(replacementPath);
                openForRead(&source, replacementPath);
                writeUninstallerBinary(&source, source.size(), true);
                qDebug() << "Wrote the binary with the new replacement.";
                newExecutable = true;
                replacement = true;
                written = true;
            } catch (const Error &error) {
                qDebug().noquote() << error.message();
            }
            // The replacement is only gone once it has been copied.
            if (written) {
                QFile source(replacementPath);
                if (!source.remove()) {
                    qDebug().noquote() << QStringLiteral("Could not remove keelson binary '%1' after updating the "
                                                         "uninstaller: %2").arg(replacementPath, source.errorString());
                } else {
                    qDebug().noquote() << QStringLiteral("Removed keelson binary '%1' after updating the uninstaller/ "
                                                         "maintenance tool.").arg(replacementPath);
                }
                // Cleared even if the removal failed: the file has been copied, and a later call
                // would otherwise copy it again or warn that it is missing.
                replacementBaseBinary.clear();
            }
        } else if (!replacementPath.isEmpty()) {
            qWarning().noquote() << QStringLiteral("The current uninstaller/ maintenance tool could not be updated. "
                "'%1' does not exist. Please fix the 'setKeelsonBinary(<temp_keelson_binary_path>)' call in your "
                "script.").arg(replacementPath);
        }

        const QString executablePath = isInstaller()
            ? (installerBinaryPath.isEmpty() ? runningExecutablePath() : installerBinaryPath) : toolPath;
        QFile input;
        BinaryLayout layout;
        bool haveInput = false;
        // A maintenance tool looks for its resources in the data file first. If that file cannot
        // be used, the executable itself is read, which is where the fallback further down puts
        // the data.
        if (!isInstaller()) {
            input.setFileName(dataFilePath());
            try {
                if (isIrregularFile(input.fileName()))
                    throw Error(PackageManagerCore::tr("%1 is not a regular file.").arg(input.fileName()));
                openForRead(&input, input.fileName());
                layout = BinaryContent::readBinaryLayout(&input,
                                                         BinaryContent::findMagicCookie(&input, MagicCookieDataFile));
                haveInput = true;
            } catch (const Error &error) {
                qDebug().noquote() << error.message();
                input.close();
            }
        }
        if (!haveInput) {
            input.setFileName(executablePath);
            openForRead(&input, executablePath);
            layout = executableLayout(&input);
            // After this block newExecutable is false in one case only: the data file was read and
            // no replacement was copied, so the installed executable can stay as it is.
            if (!newExecutable) {
                writeUninstallerBinary(&input, layout.endOfData - layout.dataBlockSize, true);
                newExecutable = true;
            }
        }

        const QList<WrenUpdater::UpdateOperation *> sorted = sortOperationsByDependencies(operations);
        core->setValue(QStringLiteral("installedOperationAreSorted"), QStringLiteral("true"));

        const QString newDataPath = dataFilePath() + QLatin1String(NewSuffix);
        try {
            WrenSaveFile file(newDataPath);
            openForWrite(&file, newDataPath);
            writeUninstallerBinaryData(&file, &input, sorted, layout);
            appendInt64(&file, MagicCookieDataFile);
            file.setPermissions(file.permissions() | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
            if (!file.commit(WrenSaveFile::ReplaceTarget)) {
                throw Error(PackageManagerCore::tr("Could not write uninstaller binary data to %1: %2")
                                .arg(file.fileName(), file.errorString()));
            }
        } catch (const Error &error) {
            qDebug().noquote() << error.message();
            // A data file left by an earlier attempt must not be moved in.
            QFile::remove(newDataPath);
            // The data now has to go into the executable. If no new one was written yet, the
            // current one is copied here without a trailer, because the data block and its cookie
            // follow directly.
            if (!newExecutable) {
                QFile executable(executablePath);
                openForRead(&executable, executablePath);
                const BinaryLayout executableOnly = executableLayout(&executable);
                writeUninstallerBinary(&executable, executableOnly.endOfData - executableOnly.dataBlockSize, false);
                newExecutable = true;
            }
            const QString newToolPath = toolPath + QLatin1String(NewSuffix);
            QFile tool(newToolPath);
            openForAppend(&tool, newToolPath);
            // writeUninstallerBinaryData takes the device's position as the start of its block and
            // counts its offsets from there, so the position has to be the end of the file.
            seekOrThrow(&tool, tool.size(), newToolPath);
            writeUninstallerBinaryData(&tool, &input, sorted, layout);
            appendInt64(&tool, MagicCookie);
            tool.close();
            if (tool.error() != QFile::NoError) {
                throw Error(PackageManagerCore::tr("Could not write uninstaller to %1: %2")
                                .arg(newToolPath, tool.errorString()));
            }
        }

        input.close();
        writeMaintenanceConfigFiles();

        // After the fallback there is no new data file, and deferredRename then has the old one
        // removed. Left in place, it would be read first on the next run and hide the data in the
        // executable.
        deferredRename(newDataPath, dataFilePath(), false);

        if (newExecutable) {
            // A tool copied from the current executable needs no restart; only one made from a
            // replacement can, and then only for an updater run that was neither canceled nor
            // failed.
            const bool restart = replacement && isUpdater() && !statusCanceledOrFailed() && toolRestartRequired;
            deferredRename(toolPath + QLatin1String(NewSuffix), toolPath, restart);
            qDebug() << "Maintenance tool restart:" << (restart ? "true." : "false.");
        }
    } catch (const Error &) {
        setStatus(PackageManagerCore::Failure);
        // The tool stays due: a later attempt may still write it.
        throw;
    }

    rights.drop();
    // Reached only when nothing was thrown. Clearing the list keeps a second call from adding the
    // same operations to the stored ones again.
    storedOperations += currentRunOperations;
    currentRunOperations.clear();
    maintenanceToolPending = false;
}

// Copies the first size bytes of the source, which leaves the source at another position;
// writeUninstallerBinaryData does not mind, as it seeks before each segment. The trailer describes
// a block with no operations and no resources, for a tool whose data lies in the data file.
void PackageManagerCorePrivate::writeUninstallerBinary(QFile *source, qint64 size, bool writeTrailer)
{
    const QString target = uninstallerPath() + QLatin1String(NewSuffix);
    qDebug() << "Writing uninstaller:" << target;
    ProgressCoordinator::instance()->emitLabelAndDetailTextChanged(PackageManagerCore::tr("Writing uninstaller."));

    WrenSaveFile file(target);
    openForWrite(&file, target);
    seekOrThrow(source, 0, source->fileName());
    blockingCopy(source, &file, size);
    if (writeTrailer) {
        appendInt64(&file, 0); // operations start
        appendInt64(&file, 0); // operations length
        appendInt64(&file, 0); // resource count
        appendInt64(&file, 4 * sizeof(qint64)); // data block size
        appendInt64(&file, MagicUninstallerMarker);
        appendInt64(&file, MagicCookie);
    }
    file.setPermissions(file.permissions() | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup
                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    if (!file.commit(WrenSaveFile::ReplaceTarget)) {
        throw Error(PackageManagerCore::tr("Could not write uninstaller to %1: %2")
                        .arg(file.fileName(), file.errorString()));
    }
}

// Writes one block: resources, operations, an index of zeros, then the ranges and sizes that
// describe them. The closing cookie is left to the caller, since it differs between a data file
// and an executable. Offsets count from the start of the block, so the block reads the same at
// position 0 of a data file and behind an executable.
void PackageManagerCorePrivate::writeUninstallerBinaryData(QIODevice *output, QFile *input,
                                                           const QList<WrenUpdater::UpdateOperation *> &operations,
                                                           const BinaryLayout &layout)
{
    const qint64 dataBlockStart = output->pos();
    // The reader lists the resources last written first; writing them back
    // to front keeps that order the same from one tool to the next, so the
    // default resource stays first.
    QVector<Range> segments = layout.metadataResourceSegments;
    // A layout that lists default, first, second is written as second, first, default, and the
    // reader lists default, first, second again.
    std::reverse(segments.begin(), segments.end());

    QVector<Range> written;
    const QString replacementPath = core->value(QStringLiteral("DefaultResourceReplacement"));
    std::unique_ptr<QFile> replacement;
    if (!replacementPath.isEmpty()) {
        replacement.reset(new QFile(replacementPath));
        if (!isIrregularFile(replacementPath) && replacement->open(QIODevice::ReadOnly)) {
            // After the reversal the default resource is the last entry. It is dropped here and
            // the replacement is written after the loop, so it is last again.
            if (!segments.isEmpty())
                segments.removeLast();
        } else {
            qWarning().noquote() << QStringLiteral("Could not replace default resource with '%1'.")
                                        .arg(replacementPath);
            replacement.reset();
        }
    }

    for (const Range &segment : qAsConst(segments)) {
        seekOrThrow(input, segment.start(), input->fileName());
        written.append(Range::fromStartAndLength(output->pos() - dataBlockStart, segment.length()));
        blockingCopy(input, output, segment.length());
    }
    if (replacement) {
        const qint64 size = replacement->size();
        written.append(Range::fromStartAndLength(output->pos() - dataBlockStart, size));
        blockingCopy(replacement.get(), output, size);
        replacement->close();
        replacement->remove();
        // The file was used up by this block, so the value must no longer name it.
        core->setValue(QStringLiteral("DefaultResourceReplacement"), QString());
    }

    const qint64 operationsStart = output->pos();
    appendInt64(output, operations.count());
    for (WrenUpdater::UpdateOperation *operation : operations) {
        // A pointer to this process's core means nothing in a file.
        operation->clearValue(QStringLiteral("installer"));
        appendString(output, operation->name());
        appendString(output, operation->toXmlText());
        QCoreApplication::processEvents();
    }
    // The count stands both before and after the operations, and the range recorded for them
    // covers the two counts as well.
    appendInt64(output, operations.count());
    const qint64 operationsEnd = output->pos();

    appendInt64(output, 0);
    const qint64 indexStart = output->pos();
    appendInt64(output, 0);
    appendInt64(output, 0);

    // The ranges go out in a fixed order: index, resources, operations. This one spans the 16
    // bytes from indexStart and leaves out the zero written before it.
    appendInt64Range(output, Range::fromStartAndLength(indexStart - dataBlockStart, 2 * sizeof(qint64)));
    for (const Range &range : qAsConst(written))
        appendInt64Range(output, range);
    appendInt64Range(output, Range::fromStartAndLength(operationsStart - dataBlockStart,
                                                       operationsEnd - operationsStart));
    appendInt64(output, layout.resourceCount);
    // The size reaches to the end of the cookie: the three added fields are this number, the
    // marker and the cookie the caller appends. Written 1000 bytes into the block, it is 1024.
    appendInt64(output, output->pos() + 3 * sizeof(qint64) - dataBlockStart);
    appendInt64(output, MagicUninstallerMarker);
}

void PackageManagerCorePrivate::deferredRename(const QString &oldName, const QString &newName, bool restart,
                                               qint64 waitFor)
{
    AfterExitScript script(RenameActions);
    if (!script.create(QStringLiteral("deferredrename")))
        throw Error(script.errorString());

    // The folder comes from the new file and only the name from the target, so the move stays
    // within one folder.
    const QString target = QFileInfo(oldName).absolutePath() + QLatin1Char('/') + QFileInfo(newName).fileName();
    const QFileInfo written(oldName);
    // exists() follows links, so a dangling link looks like a missing file. The second test keeps
    // that case out of the remove branch, and the script itself refuses to move a link.
    const bool removeOnly = !written.exists() && !written.isSymLink();
    const QStringList arguments = { QDir::toNativeSeparators(oldName), QDir::toNativeSeparators(target),
                                    restart ? QStringLiteral("1") : QStringLiteral("0"),
                                    removeOnly ? QStringLiteral("remove") : QStringLiteral("move"),
                                    Platform::fileDeviceAndInode(oldName) };
    // If the script does not start, the new file stays under its suffix and the old one in use;
    // unlike a failed create, this throws no Error.
    if (!script.start(arguments, waitFor))
        qWarning().noquote() << "Could not start the script that moves" << oldName << "into place.";
}

} // namespace Vireo
