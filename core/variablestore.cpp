/*
 * Keeps the installer's variables and resolves @name@ references in texts. value() asks its own
 * map first, then the registry store for keys that name a registry value, then the configuration;
 * replaceVariables() gets the text for a reference from it. TargetDir is special, as it falls back
 * to the configured text when empty, and RunProgram and its arguments are worked out anew after a
 * change until they are set themselves.
 */
#include "variablestore.h"

#include "error.h"
#include "fileutils.h"
#include "qsettingswrapper.h"
#include "registrypath.h"

#include <QDir>

namespace Vireo {

namespace {

const QString targetDirKey = QStringLiteral("TargetDir");

// Where the program-files folder of a Windows installation would be.
QString applicationsDirectory()
{
    return QStringLiteral("/opt");
}

} // namespace

VariableStore::VariableStore(const QHash<QString, QString> &variables)
    : m_variables(variables)
{
    // These replace entries of the same name in the given variables.
    m_variables.insert(QStringLiteral("rootDir"), QDir::rootPath());
    m_variables.insert(QStringLiteral("homeDir"), QDir::homePath());
    m_variables.insert(QStringLiteral("RootDir"), QDir::rootPath());
    m_variables.insert(QStringLiteral("HomeDir"), QDir::homePath());
    m_variables.insert(QStringLiteral("TargetConfigurationFile"), QStringLiteral("components.xml"));
    m_variables.insert(QStringLiteral("ApplicationsDir"), applicationsDirectory());
    m_variables.insert(QStringLiteral("os"), QStringLiteral("linux"));

    try {
        m_settings = Settings::readConfigFile(QStringLiteral(":/metadata/installer-config/config.xml"),
                                              QStringLiteral(":/metadata/installer-config/"),
                                              Settings::RelaxedParseMode);
    } catch (const Error &error) {
        // The store stays usable with the fixed variables above; without a configuration
        // m_derivedVariables is empty, so setValue() derives nothing.
        qCritical("Could not parse Config: %s", qPrintable(error.message()));
        return;
    }
    insertConfigurationVariables();
}

// Order matters: TargetDir is resolved after the plain variables it may name, and the run program
// and RemoveTargetDir after TargetDir. With a ProductName of Demo, a configured
// "@ApplicationsDir@/@ProductName@" gives "/opt/Demo".
void VariableStore::insertConfigurationVariables()
{
    m_variables.insert(QStringLiteral("ProductName"), m_settings.name());
    m_variables.insert(QStringLiteral("ProductVersion"), m_settings.version());
    m_variables.insert(QStringLiteral("Title"), m_settings.title());
    m_variables.insert(QStringLiteral("Publisher"), m_settings.publisher());
    m_variables.insert(QStringLiteral("Url"), m_settings.url());
    m_variables.insert(QStringLiteral("StartMenuDir"), m_settings.startMenuDir());
    m_variables.insert(QStringLiteral("TargetConfigurationFile"), m_settings.configurationFileName());
    m_variables.insert(QStringLiteral("LogoPixmap"), m_settings.logo());
    m_variables.insert(QStringLiteral("WatermarkPixmap"), m_settings.watermark());
    m_variables.insert(QStringLiteral("BannerPixmap"), m_settings.banner());
    const QString runProgramDescription = m_settings.runProgramDescription();
    // An empty text is not stored, as an entry in the map, even an empty one, ends the lookup in
    // value().
    if (!runProgramDescription.isEmpty())
        m_variables.insert(QStringLiteral("RunProgramDescription"), runProgramDescription);
    m_variables.insert(targetDirKey, configuredTargetDir(QVariant()));
    m_derivedVariables = { QStringLiteral("RunProgram"), QStringLiteral("RunProgramArguments") };
    deriveRunProgramVariables();
    m_variables.insert(QStringLiteral("RemoveTargetDir"), replaceVariables(m_settings.removeTargetDir()));
}

// The program to run names the chosen target folder: while no script has
// set them, these follow the variables their configured text refers to.
void VariableStore::deriveRunProgramVariables()
{
    for (const QString &name : qAsConst(m_derivedVariables)) {
        const QString configured = name == QLatin1String("RunProgram") ? m_settings.runProgram()
                                                                        : m_settings.runProgramArguments();
        m_variables.insert(name, replaceVariables(configured));
    }
}

// A reference to TargetDir inside the configured TargetDir stands for the
// variable alone: resolving it through the configuration would never end. No
// state is kept for this, so that threads can read the store at once.
QString VariableStore::configuredTargetDir(const QVariant &defaultValue) const
{
    return replaceVariables(m_settings.value(targetDirKey, defaultValue).toString(), Within::ConfiguredTargetDir);
}

QString VariableStore::replaceVariables(const QString &text) const
{
    return replaceVariables(text, Within::Text);
}

QString VariableStore::replaceVariables(const QString &text, Within within) const
{
    static const QChar at = QLatin1Char('@');
    QString result;
    int position = 0;
    // Each pass handles one pair of @. A lone @ stays as text: in "@HomeDir@/x@y" the first pass
    // inserts the home folder and sets position to 9, the second finds no closing @, and "/x@y" is
    // copied unchanged. Inserted text is not searched again here.
    for (;;) {
        const int start = text.indexOf(at, position);
        if (start == -1)
            break;
        const int end = text.indexOf(at, start + 1);
        if (end == -1)
            break;
        result += text.midRef(position, start - position);
        const QString name = text.mid(start + 1, end - start - 1);
        if (within == Within::ConfiguredTargetDir && name == targetDirKey)
            result += normalizedPath(m_variables.value(targetDirKey));
        else
            result += value(name).toString();
        position = end + 1;
    }
    result += text.midRef(position);
    return result;
}

QVariant VariableStore::value(const QString &key, const QVariant &defaultValue) const
{
    if (key == targetDirKey) {
        QString directory = m_variables.value(targetDirKey);
        // An empty TargetDir, never set or cleared later, is resolved from the configuration at
        // each read and not stored.
        if (directory.isEmpty())
            directory = configuredTargetDir(defaultValue);
        return normalizedPath(directory);
    }

    // An entry counts even when its text is empty and then hides the registry and the
    // configuration; hence constFind() and not a test of the text.
    const auto variable = m_variables.constFind(key);
    if (variable != m_variables.constEnd())
        return variable.value();

    const QVariant fromRegistry = registryValue(key);
    if (fromRegistry.isValid())
        return fromRegistry;

    return m_settings.value(key, defaultValue);
}

// A key such as "HKEY_CURRENT_USER\Software\Vendor\Product\Value" names a
// value in the registry store. Only keys under a registry root are looked up,
// so a file path given as a key never makes a settings file of that path.
QVariant VariableStore::registryValue(const QString &key) const
{
    // For the key in the example above, the path ends at Product and the name is Value. A key with
    // no separator gives -1 and one with only a leading separator 0: neither leaves a path.
    const int separator = qMax(key.lastIndexOf(QLatin1Char('\\')), key.lastIndexOf(QLatin1Char('/')));
    if (separator <= 0)
        return QVariant();
    const QString path = key.left(separator);
    const QString name = key.mid(separator + 1);
    if (name.isEmpty() || !Platform::RegistryPath::looksLikeRegistryPath(path))
        return QVariant();

    QSettingsWrapper registry(path, QSettings::NativeFormat);
    // An invalid result sends value() on to the configuration; a registry value that is present
    // but empty is valid and ends the search.
    if (!registry.contains(name))
        return QVariant();
    return registry.value(name).toString();
}

bool VariableStore::contains(const QString &key) const
{
    return m_variables.contains(key) || m_settings.contains(key);
}

bool VariableStore::setValue(const QString &key, const QString &value)
{
    // False tells the caller that the stored text was already the same; nothing is derived again
    // then.
    if (m_variables.value(key) == value)
        return false;
    m_variables.insert(key, value);
    // A name set from outside leaves the set for good and no longer follows other variables.
    if (m_derivedVariables.remove(key))
        return true;
    // With a configured "@TargetDir@/app", changing TargetDir from "/opt/Demo" to "/srv/Demo"
    // makes RunProgram "/srv/Demo/app".
    if (!m_derivedVariables.isEmpty())
        deriveRunProgramVariables();
    return true;
}

} // namespace Vireo
