/*
 * Holds a table in memory that shadows the process environment without changing it. Lookups try
 * the table first, so an override with an empty value still hides the process's one. The single
 * instance is built on first use.
 */
#include "environmentoverrides.h"

#include <QProcessEnvironment>

namespace Vireo {

EnvironmentOverrides &EnvironmentOverrides::instance()
{
    static EnvironmentOverrides overrides;
    return overrides;
}

QString EnvironmentOverrides::value(const QString &name, const QString &defaultValue) const
{
    const auto found = m_values.constFind(name);
    if (found != m_values.constEnd())
        return found.value();
    // Read afresh: the process environment may have changed since the last call.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    return environment.contains(name) ? environment.value(name) : defaultValue;
}

// Looks at the overrides alone; a variable known only to the process environment gives false.
bool EnvironmentOverrides::contains(const QString &name) const
{
    return m_values.contains(name);
}

void EnvironmentOverrides::setValue(const QString &name, const QString &value)
{
    m_values.insert(name, value);
}

void EnvironmentOverrides::remove(const QString &name)
{
    m_values.remove(name);
}

QHash<QString, QString> EnvironmentOverrides::entries() const
{
    return m_values;
}

} // namespace Vireo
