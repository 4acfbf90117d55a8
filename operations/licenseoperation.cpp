/*
 * Writes each entry of the "licenses" value to its own text file and deletes these files again on
 * undo. The perform step builds the folder from the core's TargetDir and stores it as the
 * operation's argument; the undo step reads it from there and does not ask the core again. Both
 * steps walk the same map, so "licenses" must still hold the same names at undo, and both skip a
 * name that is not a plain file name, perform by failing and undo by passing over it.
 */
#include "licenseoperation.h"

#include "packagemanagercore.h"
#include "plainfilename.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextCodec>
#include <QTextStream>

namespace Vireo {

namespace {

QString licenseFilePath(const QString &folder, const QString &fileName)
{
    return folder + QDir::separator() + fileName;
}

} // namespace

LicenseOperation::LicenseOperation()
{
    setName(QStringLiteral("License"));
}

bool LicenseOperation::performOperation()
{
    const QVariantMap licenses = value(QStringLiteral("licenses")).toMap();
    if (licenses.isEmpty()) {
        setError(UserDefinedError, tr("No license files found to copy."));
        return false;
    }
    PackageManagerCore *core = value(QStringLiteral("installer")).value<PackageManagerCore *>();
    if (!core) {
        setError(UserDefinedError, tr("Needed installer object in %1 operation is empty.").arg(name()));
        return false;
    }

    const QString folder = QStringLiteral("%1/%2").arg(core->value(QStringLiteral("TargetDir")),
                                                       QStringLiteral("Licenses"));
    QDir().mkpath(folder);
    // Stored before the first file is written, so that undo can find the files of a run that
    // failed halfway.
    setArguments(QStringList(folder));

    for (auto it = licenses.cbegin(); it != licenses.cend(); ++it) {
        const QString path = licenseFilePath(folder, it.key());
        // A name with a folder part would write somewhere else than the licence folder.
        QFile file(path);
        // The name is tested first, so a rejected name never reaches open(), which would create or
        // truncate the file.
        if (!isPlainFileName(it.key()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            setError(UserDefinedError, tr("Can not write license file: %1.").arg(path));
            return false;
        }
        QTextStream stream(&file);
        stream.setCodec(QTextCodec::codecForLocale());
        stream << it.value().toString();
        stream.flush();
        file.close();
        // Checked after the close because buffered bytes may reach the disk only then.
        if (file.error() != QFileDevice::NoError) {
            setError(UserDefinedError, tr("Can not write license file: %1.").arg(path));
            return false;
        }
    }
    return true;
}

bool LicenseOperation::undoOperation()
{
    const QVariantMap licenses = value(QStringLiteral("licenses")).toMap();
    if (licenses.isEmpty()) {
        setError(UserDefinedError, tr("No license files found to delete."));
        return false;
    }
    const QString folder = arguments().value(0);
    // Without the folder the perform step recorded, the names would be taken
    // from the current folder or the root: nothing was written, nothing goes.
    if (folder.isEmpty()) {
        qDebug().noquote() << "License operation has no licence folder recorded; no file removed.";
        return true;
    }
    for (auto it = licenses.cbegin(); it != licenses.cend(); ++it) {
        if (isPlainFileName(it.key()))
            QFile::remove(licenseFilePath(folder, it.key()));
    }
    // rmdir removes only an empty folder, so it stays while other files are in it.
    QDir().rmdir(folder);
    return true;
}

} // namespace Vireo
