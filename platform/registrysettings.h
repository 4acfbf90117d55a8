#ifndef VIREO_REGISTRYSETTINGS_H
#define VIREO_REGISTRYSETTINGS_H

#include "registrypath.h"
#include "registrystore.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace Platform {

// The part of QSettings' interface the program uses, over the registry store: what QSettings' native format
// is on Windows. The settings wrapper and the elevated server use it for registry paths such as
// "HKEY_CURRENT_USER\Software\Vendor\Product". A key "a/b/c" is the value "c" of the key "a\b" below the
// settings' key; "Default" or "." names the key's default value. Changes are written at once.
class RegistrySettings
{
public:
    explicit RegistrySettings(const QString &registryPath);
    // HKEY_CURRENT_USER\Software\<organization>\<application>, as QSettings' native user scope.
    RegistrySettings(const QString &organization, const QString &application);

    QString fileName() const;
    bool isWritable() const;
    QSettings::Status status() const { return m_status; }
    void sync();

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    // Writes a value of a given registry type (an expandable string, for instance).
    void setValue(const QString &key, const QVariant &value, RegistryValue::Type type);
    RegistryValue::Type valueType(const QString &key) const;
    bool contains(const QString &key) const;
    void remove(const QString &key);
    void clear();

    QStringList allKeys() const;
    QStringList childKeys() const;
    QStringList childGroups() const;

    void beginGroup(const QString &prefix);
    void endGroup();
    QString group() const;

    int beginReadArray(const QString &prefix);
    void beginWriteArray(const QString &prefix, int size = -1);
    void setArrayIndex(int index);
    void endArray();

    bool fallbacksEnabled() const { return m_fallbacksEnabled; }
    void setFallbacksEnabled(bool enabled) { m_fallbacksEnabled = enabled; }

private:
    struct Group
    {
        QString name;     // as given, normalised to "/"
        bool isArray = false;
        bool isWriteArray = false;
        int arraySize = -1;
        int arrayIndex = -1;
        int maxIndex = -1;
    };

    // The store key and value name a settings key stands for, below the current group.
    bool resolve(const QString &key, QStringList *storeKey, QString *valueName) const;
    bool resolveGroup(const QString &key, QStringList *storeKey) const;
    QString groupPrefix() const;
    void collectKeys(const QStringList &storeKey, const QString &prefix, QStringList *keys) const;
    void noteStoreStatus() const;
    void setFormatError() const;

    RegistryPath m_path;
    mutable RegistryStore m_store;
    QVector<Group> m_groups;
    bool m_fallbacksEnabled = true;
    mutable QSettings::Status m_status = QSettings::NoError;
};

} // namespace Platform

#endif // VIREO_REGISTRYSETTINGS_H
