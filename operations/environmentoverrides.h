#ifndef VIREO_ENVIRONMENTOVERRIDES_H
#define VIREO_ENVIRONMENTOVERRIDES_H

#include <QHash>
#include <QString>

namespace Vireo {

// Environment variables set for the running installer only: the programs that
// Execute starts see them on top of the process environment. One table for
// the whole process; the operations that use it run one at a time.
class EnvironmentOverrides
{
public:
    static EnvironmentOverrides &instance();

    // The override, else the process environment's value, else defaultValue.
    QString value(const QString &name, const QString &defaultValue = QString()) const;
    bool contains(const QString &name) const;
    void setValue(const QString &name, const QString &value);
    // Drops the override, so that the process environment shows through again.
    void remove(const QString &name);
    QHash<QString, QString> entries() const;

private:
    EnvironmentOverrides() = default;
    Q_DISABLE_COPY(EnvironmentOverrides)

    QHash<QString, QString> m_values;
};

} // namespace Vireo

#endif // VIREO_ENVIRONMENTOVERRIDES_H
