#ifndef VIREO_REGISTRYPATH_H
#define VIREO_REGISTRYPATH_H

#include <QString>
#include <QStringList>

namespace Platform {

// A registry key path split into its hive and its checked key names. Accepts "\" and "/" as separators and the
// long or short root names; "HKEY_CLASSES_ROOT" is "HKEY_LOCAL_MACHINE\Software\Classes". Used by the registry
// store and by everything that decides whether a settings path is a registry path.
class RegistryPath
{
public:
    enum Hive { NoHive, CurrentUser, LocalMachine, Users };

    RegistryPath() = default;
    static RegistryPath parse(const QString &path);

    // Whether the text starts with a registry root name (it may still be invalid).
    static bool looksLikeRegistryPath(const QString &path);

    // Splits a settings key at "/" and "\" and checks every name; leading and trailing separators are dropped.
    // False, with errorString set, when a name is empty, "." or "..", or holds a NUL.
    static bool splitKey(const QString &key, QStringList *names, QString *errorString);
    // The key with "/" as its only separator and no leading or trailing separators.
    static QString normalizedKey(const QString &key);
    static bool isValidName(const QString &name);
    // A path or name as it may appear in a message or the log: control
    // characters written as escapes, so that a name cannot forge log lines.
    static QString printable(const QString &text);

    bool isValid() const { return m_hive != NoHive; }
    Hive hive() const { return m_hive; }
    QStringList keys() const { return m_keys; }
    QString errorString() const { return m_errorString; }

    // The path with long root names and backslashes.
    QString toString() const;
    static QString hiveName(Hive hive);

private:
    Hive m_hive = NoHive;
    QStringList m_keys;
    QString m_errorString;
};

} // namespace Platform

#endif // VIREO_REGISTRYPATH_H
