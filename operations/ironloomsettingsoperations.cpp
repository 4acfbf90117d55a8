#include "ironloomsettingsoperations.h"

#include "packagemanagercore.h"
#include "qsettingswrapper.h"
#include "settingsfilesupport.h"

#include <QDebug>
#include <QRegularExpression>

namespace Vireo {

namespace {

const QString SettingsFileKey = QStringLiteral("IronloomInstallerSettingsFile");
const QString ArrayValueSetKey = QStringLiteral("ArrayValueSet");
const QString OldValueKey = QStringLiteral("oldvalue");

PackageManagerCore *coreOf(const Operation &operation)
{
    return operation.value(QStringLiteral("installer")).value<PackageManagerCore *>();
}

// "General" is the top level, as QSettings writes it.
QString settingsGroup(const QString &group)
{
    return group == QLatin1String("General") ? QString() : group;
}

// Undo finds the file under the target folder when the value is gone.
QString undoSettingsFile(const PackageManagerCore &core)
{
    const QString file = core.value(SettingsFileKey);
    if (!file.isEmpty())
        return file;
    return QStringLiteral("%1/Ironloom/share/ironloom/Fenwick/Ironloom.ini").arg(core.value(QStringLiteral("TargetDir")));
}

void warnIgnoredRootPath(const QString &rootPath, const QString &operationName)
{
    if (rootPath.isEmpty())
        return;
    qWarning().noquote() << QString::fromLatin1("Because of internal changes the first argument '%1' on '%2' "
        "operation is just ignored, please be aware of that.").arg(rootPath, operationName);
}

// The settings of the file, in the group when there is one.
class GroupSettings
{
public:
    GroupSettings(const QString &path, const QString &group)
        : m_path(path)
        , m_settings(path, QSettings::IniFormat)
        , m_group(settingsGroup(group))
    {
        if (!m_group.isEmpty())
            m_settings.beginGroup(m_group);
    }

    QSettingsWrapper *operator->() { return &m_settings; }

    // Checks that the file could be read, and is no folder or FIFO.
    bool open(QString *errorText)
    {
        if (!isSettingsFilePath(m_path)) {
            *errorText = Operation::tr("The settings file %1 is no file.").arg(m_path);
            return false;
        }
        return settingsAreSound(m_settings, m_path, errorText);
    }

    bool sync(QString *errorText)
    {
        if (!m_group.isEmpty())
            m_settings.endGroup();
        return syncSettings(&m_settings, m_path, errorText);
    }

    // QSettings' array form: "<array>/size" and "<array>/<index from 1>/<key>".
    QStringList readArray(const QString &array, const QString &key)
    {
        QStringList texts;
        const int size = m_settings.value(array + QLatin1String("/size")).toInt();
        for (int i = 1; i <= size; ++i)
            texts << m_settings.value(QStringLiteral("%1/%2/%3").arg(array).arg(i).arg(key)).toString();
        return texts;
    }

    void writeArray(const QString &array, const QString &key, const QStringList &texts)
    {
        const int oldSize = m_settings.value(array + QLatin1String("/size")).toInt();
        for (int i = 0; i < texts.size(); ++i)
            m_settings.setValue(QStringLiteral("%1/%2/%3").arg(array).arg(i + 1).arg(key), texts.at(i));
        for (int i = texts.size() + 1; i <= oldSize; ++i)
            m_settings.remove(QStringLiteral("%1/%2/%3").arg(array).arg(i).arg(key));
        m_settings.setValue(array + QLatin1String("/size"), texts.size());
    }

private:
    QString m_path;
    QSettingsWrapper m_settings;
    QString m_group;
};

} // namespace

SetIronloomValueOperation::SetIronloomValueOperation()
{
    setName(QStringLiteral("SetIronloomValue"));
}

bool SetIronloomValueOperation::performOperation()
{
    const QStringList args = arguments();
    if (args.count() != 4) {
        setInvalidArgumentsError(tr("exactly 4"), QStringLiteral(" (rootInstallPath, group, key, value)"));
        return false;
    }
    PackageManagerCore *core = coreOf(*this);
    if (!core) {
        setError(UserDefinedError, tr("Needed installer object in \"%1\" operation is empty.").arg(name()));
        return false;
    }
    warnIgnoredRootPath(args.at(0), name());
    const QString path = core->value(SettingsFileKey);
    if (path.isEmpty()) {
        setError(UserDefinedError, tr("There is no value set for '%1' on the installer object.").arg(SettingsFileKey));
        return false;
    }

    GroupSettings settings(path, args.at(1));
    QString errorText;
    if (!settings.open(&errorText)) {
        setError(UserDefinedError, errorText);
        return false;
    }
    const QString &key = args.at(2);
    const QString &text = args.at(3);
    const QVariant previous = settings->value(key);
    if (previous.isValid())
        setValue(OldValueKey, previous);
    else
        clearValue(OldValueKey);
    if (text.contains(QLatin1Char(','))) {
        static const QRegularExpression separator(QStringLiteral("\\s*,\\s*"));
        settings->setValue(key, text.split(separator, Qt::SkipEmptyParts));
    } else {
        settings->setValue(key, text);
    }
    if (!settings.sync(&errorText)) {
        setError(UserDefinedError, errorText);
        return false;
    }
    return true;
}

bool SetIronloomValueOperation::undoOperation()
{
    const QStringList args = arguments();
    if (args.count() < 3) {
        setInvalidArgumentsError(tr("exactly 4"), QStringLiteral(" (rootInstallPath, group, key, value)"));
        return false;
    }
    warnIgnoredRootPath(args.at(0), name());
    PackageManagerCore *core = coreOf(*this);
    if (!core) {
        setError(UserDefinedError, tr("Needed installer object in '%1' operation is empty.").arg(name()));
        return false;
    }

    GroupSettings settings(undoSettingsFile(*core), args.at(1));
    QString errorText;
    if (!settings.open(&errorText)) {
        setError(UserDefinedError, errorText);
        return false;
    }
    if (hasValue(OldValueKey))
        settings->setValue(args.at(2), value(OldValueKey));
    else
        settings->remove(args.at(2));
    if (!settings.sync(&errorText)) {
        setError(UserDefinedError, errorText);
        return false;
    }
    return true;
}

AddIronloomArrayValueOperation::AddIronloomArrayValueOperation()
{
    setName(QStringLiteral("AddIronloomArrayValue"));
}

bool AddIronloomArrayValueOperation::performOperation()
{
    const QStringList args = arguments();
    if (args.count() != 4) {
        setInvalidArgumentsError(tr("exactly 4"), QStringLiteral(" (group, arrayname, key, value)"));
        return false;
    }
    PackageManagerCore *core = coreOf(*this);
    if (!core) {
        setError(UserDefinedError, tr("Needed installer object in %1 operation is empty.").arg(name()));
        return false;
    }
    const QString path = core->value(SettingsFileKey);
    if (path.isEmpty()) {
        setError(UserDefinedError, tr("There is no value set for %1 on the installer object.").arg(SettingsFileKey));
        return false;
    }

    GroupSettings settings(path, args.at(0));
    QString errorText;
    if (!settings.open(&errorText)) {
        setError(UserDefinedError, errorText);
        return false;
    }
    const QString &array = args.at(1);
    const QString &key = args.at(2);
    QStringList texts = settings.readArray(array, key);
    if (texts.contains(args.at(3)))
        return true;
    texts << args.at(3);
    settings.writeArray(array, key, texts);
    if (!settings.sync(&errorText)) {
        setError(UserDefinedError, errorText);
        return false;
    }
    setValue(ArrayValueSetKey, true);
    return true;
}

bool AddIronloomArrayValueOperation::undoOperation()
{
    if (!hasValue(ArrayValueSetKey))
        return true;
    const QStringList args = arguments();
    if (args.count() != 4) {
        setInvalidArgumentsError(tr("exactly 4"), QStringLiteral(" (group, arrayname, key, value)"));
        return false;
    }
    PackageManagerCore *core = coreOf(*this);
    if (!core) {
        setError(UserDefinedError, tr("Needed installer object in %1 operation is empty.").arg(name()));
        return false;
    }

    GroupSettings settings(undoSettingsFile(*core), args.at(0));
    QString errorText;
    if (!settings.open(&errorText)) {
        setError(UserDefinedError, errorText);
        return false;
    }
    QStringList texts = settings.readArray(args.at(1), args.at(2));
    texts.removeAll(args.at(3));
    settings.writeArray(args.at(1), args.at(2), texts);
    if (!settings.sync(&errorText)) {
        setError(UserDefinedError, errorText);
        return false;
    }
    return true;
}

} // namespace Vireo
