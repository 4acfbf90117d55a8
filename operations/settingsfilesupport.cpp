/*
 * Edits INI files through QSettings while guarding the lines already in them. An edit passes from
 * the path check to the line check, then to loading, the caller's callback and an explicit sync;
 * the first failure ends it and sets the operation's error. Undo takes the same road but runs the
 * line check itself beforehand, to turn a refusal into a warning.
 */
#include "settingsfilesupport.h"

#include "qsettingswrapper.h"
#include "updateoperation.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace Vireo {

bool isSettingsFilePath(const QString &path)
{
    const QFileInfo info(path);
    // A missing path passes, since the file can still be created; a path that exists must lead to
    // a regular file.
    return !path.isEmpty() && (!info.exists() || info.isFile());
}

bool keepsEveryLine(const QString &path, QString *errorText)
{
    // Settings files are small; a huge one is no settings file.
    const qint64 maximumSize = 64 * 1024 * 1024;
    QFile file(path);
    // This test comes before open, which could block on a FIFO.
    if (!QFileInfo(path).isFile())
        return true;
    if (file.size() > maximumSize || !file.open(QIODevice::ReadOnly)) {
        *errorText = Operation::tr("Could not access the settings file %1.").arg(path);
        return false;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        // Trimming uncovers indented comments: '  #a=1' becomes '#a=1' and is refused despite its
        // equals sign, while 'a=1' is kept.
        const QByteArray line = file.readLine(maximumSize).trimmed();
        ++lineNumber;
        const bool kept = line.isEmpty() || line.startsWith('[')
            || (line.contains('=') && !line.startsWith(';') && !line.startsWith('#'));
        if (!kept) {
            *errorText = Operation::tr("The settings file %1 holds a comment or a line that is no setting (line %2): "
                "writing it would lose that line, so it is left as it is.").arg(path).arg(lineNumber);
            return false;
        }
    }
    // A failed read may have hidden lines, so those seen so far do not settle the matter.
    if (file.error() != QFileDevice::NoError) {
        *errorText = Operation::tr("Could not access the settings file %1.").arg(path);
        return false;
    }
    return true;
}

bool settingsAreSound(const QSettingsWrapper &settings, const QString &path, QString *errorText)
{
    switch (settings.status()) {
    case QSettings::NoError:
        return true;
    case QSettings::FormatError:
        *errorText = Operation::tr("The settings file %1 is damaged.").arg(path);
        return false;
    default:
        *errorText = Operation::tr("Could not access the settings file %1.").arg(path);
        return false;
    }
}

bool editSettingsFile(Operation *operation, const QString &path, const QString &group,
    const std::function<void(QSettingsWrapper &)> &edit, bool *empty)
{
    if (!isSettingsFilePath(path)) {
        operation->setError(Operation::UserDefinedError, Operation::tr("The settings file %1 is no file.").arg(path));
        return false;
    }
    QString errorText;
    if (!keepsEveryLine(path, &errorText)) {
        operation->setError(Operation::UserDefinedError, errorText);
        return false;
    }
    QSettingsWrapper settings(path, QSettings::IniFormat);
    if (!settingsAreSound(settings, path, &errorText)) {
        operation->setError(Operation::UserDefinedError, errorText);
        return false;
    }
    // beginGroup with General would make QSettings use a section written as %General, apart from
    // the top-level keys.
    const bool grouped = !group.isEmpty() && group != QLatin1String("General");
    if (grouped)
        settings.beginGroup(group);
    edit(settings);
    if (grouped)
        settings.endGroup();
    // The destructor of QSettings would write too, but could report no failure.
    if (!syncSettings(&settings, path, &errorText)) {
        operation->setError(Operation::UserDefinedError, errorText);
        return false;
    }
    // The group is closed by now, so allKeys covers the whole file and not just the group.
    if (empty)
        *empty = settings.allKeys().isEmpty();
    return true;
}

bool undoSettingsFileEdit(Operation *operation, const QString &path, const QString &group,
    const std::function<void(QSettingsWrapper &)> &edit, const QString &createdFileKey)
{
    QString errorText;
    if (!keepsEveryLine(path, &errorText)) {
        qWarning().noquote() << errorText;
        return true;
    }
    bool empty = false;
    if (!editSettingsFile(operation, path, group, edit, &empty))
        return false;
    // A failed removal is only logged, because the edit itself has been undone.
    if (empty && operation->value(createdFileKey).toBool() && !QFile::remove(path))
        qWarning().noquote() << Operation::tr("Could not remove the settings file %1.").arg(path);
    return true;
}

bool syncSettings(QSettingsWrapper *settings, const QString &path, QString *errorText)
{
    settings->sync();
    return settingsAreSound(*settings, path, errorText);
}

} // namespace Vireo
