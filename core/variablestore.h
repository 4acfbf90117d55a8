#ifndef VIREO_VARIABLESTORE_H
#define VIREO_VARIABLESTORE_H

#include "settings.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

namespace Vireo {

// The core's data: the installer configuration with a table of named
// variables. Answers every value request of the core and of scripts - a
// variable when one is set, a registry value when the key is a registry path,
// otherwise a configuration value - and replaces "@name@" references in texts.
class VariableStore
{
public:
    // An empty store: no variables, no configuration.
    VariableStore() = default;
    // Sets the built-in variables over the given ones, then reads the
    // compiled-in configuration; a configuration that cannot be read leaves
    // empty settings and is logged, never thrown.
    explicit VariableStore(const QHash<QString, QString> &variables);

    Settings &settings() { return m_settings; }
    const Settings &settings() const { return m_settings; }
    void setSettings(const Settings &settings) { m_settings = settings; }

    QHash<QString, QString> variables() const { return m_variables; }

    // Each reference, a name between two at-signs, becomes its value; values
    // put in are not scanned again.
    QString replaceVariables(const QString &text) const;

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    bool contains(const QString &key) const;
    // False when the variable already had that value (an unset one counts as
    // empty): nothing changed.
    bool setValue(const QString &key, const QString &value);

private:
    enum class Within { Text, ConfiguredTargetDir };

    QString configuredTargetDir(const QVariant &defaultValue) const;
    QString replaceVariables(const QString &text, Within within) const;
    QVariant registryValue(const QString &key) const;
    void insertConfigurationVariables();
    void deriveRunProgramVariables();

    Settings m_settings;
    QHash<QString, QString> m_variables;
    // The variables derived from the configuration that no script has set.
    QSet<QString> m_derivedVariables;
};

} // namespace Vireo

#endif // VIREO_VARIABLESTORE_H
