/*
 * Gives access in the manner of QSettings to values kept in a RegistryStore. A key is placed
 * behind the open groups and the settings' own registry path, then split into a store key and a
 * value name; when resolve() or resolveGroup() refuses it, the method ends without a store call
 * for it. The begin and end methods push and pop m_groups, so the meaning of a relative key
 * depends on what is open. Store errors are gathered by noteStoreStatus(), and m_status keeps the
 * first error instead of later ones.
 */
#include "registrysettings.h"

#include <QDebug>

namespace Platform {

namespace {

// The store keeps a key's default value under an empty name; this is the name callers see and may
// use for it.
const QLatin1String DefaultValueName("Default");

} // namespace

// The store is built from the parsed path's hive, so m_path has to be declared before m_store in
// the class.
RegistrySettings::RegistrySettings(const QString &registryPath)
    : m_path(RegistryPath::parse(registryPath))
    , m_store(m_path.hive())
{
    // The object can still be used after this: resolveGroup() refuses each key, so reads give the
    // default and writes do nothing.
    if (!m_path.isValid()) {
        qWarning().noquote() << m_path.errorString();
        m_status = QSettings::FormatError;
    }
}

RegistrySettings::RegistrySettings(const QString &organization, const QString &application)
    : RegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\") + organization + QLatin1Char('\\') + application)
{
}

QString RegistrySettings::fileName() const
{
    return m_path.toString();
}

bool RegistrySettings::isWritable() const
{
    return m_path.isValid() && m_store.isWritable();
}

void RegistrySettings::sync()
{
    m_store.refresh();
    noteStoreStatus();
}

void RegistrySettings::noteStoreStatus() const
{
    // Only the first error is taken over and logged. The cast relies on the store's status values
    // having the same numbers as those of QSettings::Status.
    if (m_status == QSettings::NoError && m_store.status() != RegistryStore::NoError) {
        m_status = QSettings::Status(m_store.status());
        qWarning().noquote() << m_store.errorString();
    }
}

void RegistrySettings::setFormatError() const
{
    if (m_status == QSettings::NoError)
        m_status = QSettings::FormatError;
}

// A group "ui" and an array "list" at index 0 give "ui/list/1": callers count from 0, the stored
// names from 1, as in QSettings. While the index is negative no number is added, which puts "size"
// directly below the array's name.
QString RegistrySettings::groupPrefix() const
{
    QStringList parts;
    for (const Group &group : m_groups) {
        if (!group.name.isEmpty())
            parts.append(group.name);
        if (group.isArray && group.arrayIndex >= 0)
            parts.append(QString::number(group.arrayIndex + 1));
    }
    return parts.join(QLatin1Char('/'));
}

bool RegistrySettings::resolveGroup(const QString &key, QStringList *storeKey) const
{
    if (!m_path.isValid())
        return false;
    const QString prefix = groupPrefix();
    // With an empty key this ends in "/", which splitKey() drops, leaving the key of the open
    // group.
    const QString full = prefix.isEmpty() ? key : prefix + QLatin1Char('/') + key;
    QStringList names;
    QString error;
    if (!RegistryPath::splitKey(full, &names, &error)) {
        qWarning().noquote() << error;
        setFormatError();
        return false;
    }
    *storeKey = m_path.keys() + names;
    return true;
}

// The last name is the value and those before it are keys: "window/pos/x" inside group "ui" gives
// the settings' path plus ui, window, pos and the value name x. The outputs are usable only when
// this returns true, as storeKey may already be filled when a name is refused.
bool RegistrySettings::resolve(const QString &key, QStringList *storeKey, QString *valueName) const
{
    if (!resolveGroup(QString(), storeKey))
        return false;
    QStringList names = RegistryPath::normalizedKey(key).split(QLatin1Char('/'));
    QString name = names.takeLast();
    // Has to come before the name check, which refuses "."; "pos/." and "pos/Default" both mean
    // the default value of pos.
    if (name == QLatin1String(".") || name == DefaultValueName)
        name.clear();
    else if (!RegistryPath::isValidName(name))
        names.append(name); // checked with the key names below, so that the message names the whole key
    for (const QString &keyName : qAsConst(names)) {
        if (!RegistryPath::isValidName(keyName)) {
            qWarning().noquote() << QStringLiteral("Invalid registry key name in \"%1\".")
                                        .arg(RegistryPath::printable(key));
            setFormatError();
            return false;
        }
    }
    *storeKey += names;
    *valueName = name;
    return true;
}

QVariant RegistrySettings::value(const QString &key, const QVariant &defaultValue) const
{
    QStringList storeKey;
    QString name;
    if (!resolve(key, &storeKey, &name))
        return defaultValue;
    const RegistryValue stored = m_store.value(storeKey, name);
    // A read can bring up a store error too, so the status is noted before falling back to the
    // default.
    noteStoreStatus();
    return stored.isValid() ? stored.toVariant() : defaultValue;
}

void RegistrySettings::setValue(const QString &key, const QVariant &value)
{
    // Finds the registry type that suits the variant and leaves resolving and storing to the typed
    // overload.
    setValue(key, RegistryValue::fromVariant(value).data(), RegistryValue::fromVariant(value).type());
}

void RegistrySettings::setValue(const QString &key, const QVariant &value, RegistryValue::Type type)
{
    QStringList storeKey;
    QString name;
    if (!resolve(key, &storeKey, &name))
        return;
    m_store.setValue(storeKey, name, RegistryValue(type, value));
    noteStoreStatus();
}

RegistryValue::Type RegistrySettings::valueType(const QString &key) const
{
    QStringList storeKey;
    QString name;
    if (!resolve(key, &storeKey, &name))
        return RegistryValue::None;
    return m_store.value(storeKey, name).type();
}

bool RegistrySettings::contains(const QString &key) const
{
    QStringList storeKey;
    QString name;
    if (!resolve(key, &storeKey, &name))
        return false;
    const bool found = m_store.hasValue(storeKey, name);
    noteStoreStatus();
    return found;
}

void RegistrySettings::remove(const QString &key)
{
    // Handled before resolve(), which would take the empty text for a value name.
    if (RegistryPath::normalizedKey(key).isEmpty()) {
        QStringList groupKey;
        if (!resolveGroup(QString(), &groupKey))
            return;
        // Without a group this empties the settings' key; inside a group it removes the group.
        if (groupPrefix().isEmpty())
            m_store.clearKey(groupKey);
        else
            m_store.removeKey(groupKey);
        noteStoreStatus();
        return;
    }
    QStringList storeKey;
    QString name;
    if (!resolve(key, &storeKey, &name))
        return;
    // As in QSettings: the value and every setting below the key go.
    m_store.removeValue(storeKey, name);
    noteStoreStatus();
    // The default value has no name and so no key called after it; keys beside it stay. For
    // "ui/pos" the value pos in ui goes first, then the key ui/pos with what it holds.
    if (!name.isEmpty()) {
        m_store.removeKey(storeKey + QStringList(name));
        noteStoreStatus();
    }
}

void RegistrySettings::clear()
{
    if (!m_path.isValid())
        return;
    // Uses the settings' own path instead of resolveGroup(), so open groups do not narrow what is
    // cleared.
    m_store.clearKey(m_path.keys());
    noteStoreStatus();
}

// Lists a key's own values first, then goes down into each subkey with a longer prefix: the value
// x in subkey pos is listed as "pos/x", relative to the key the walk began at.
void RegistrySettings::collectKeys(const QStringList &storeKey, const QString &prefix, QStringList *keys) const
{
    const QStringList values = m_store.valueNames(storeKey);
    for (const QString &name : values)
        keys->append(prefix + (name.isEmpty() ? QString(DefaultValueName) : name));
    const QStringList subkeys = m_store.subkeyNames(storeKey);
    for (const QString &subkey : subkeys)
        collectKeys(storeKey + QStringList(subkey), prefix + subkey + QLatin1Char('/'), keys);
}

QStringList RegistrySettings::allKeys() const
{
    QStringList storeKey;
    QStringList keys;
    if (resolveGroup(QString(), &storeKey))
        collectKeys(storeKey, QString(), &keys);
    // Noted once after the whole walk, since collectKeys() does not look at the status itself.
    noteStoreStatus();
    return keys;
}

QStringList RegistrySettings::childKeys() const
{
    QStringList storeKey;
    QStringList keys;
    if (!resolveGroup(QString(), &storeKey))
        return keys;
    const QStringList values = m_store.valueNames(storeKey);
    for (const QString &name : values)
        keys.append(name.isEmpty() ? QString(DefaultValueName) : name);
    noteStoreStatus();
    return keys;
}

QStringList RegistrySettings::childGroups() const
{
    QStringList storeKey;
    if (!resolveGroup(QString(), &storeKey))
        return QStringList();
    const QStringList groups = m_store.subkeyNames(storeKey);
    noteStoreStatus();
    return groups;
}

void RegistrySettings::beginGroup(const QString &prefix)
{
    Group group;
    // An empty prefix is pushed as well, so that its endGroup() finds a match; groupPrefix()
    // leaves it out.
    group.name = RegistryPath::normalizedKey(prefix);
    m_groups.append(group);
}

void RegistrySettings::endGroup()
{
    if (m_groups.isEmpty()) {
        qWarning("RegistrySettings::endGroup: No matching beginGroup()");
        return;
    }
    m_groups.removeLast();
}

QString RegistrySettings::group() const
{
    return groupPrefix();
}

int RegistrySettings::beginReadArray(const QString &prefix)
{
    Group group;
    group.name = RegistryPath::normalizedKey(prefix);
    group.isArray = true;
    m_groups.append(group);
    // Read after the push and before an index is set, so that the key resolves to "size" below the
    // array's name.
    return value(QStringLiteral("size")).toInt();
}

void RegistrySettings::beginWriteArray(const QString &prefix, int size)
{
    Group group;
    group.name = RegistryPath::normalizedKey(prefix);
    group.isArray = true;
    group.isWriteArray = true;
    group.arraySize = size;
    m_groups.append(group);
    // A negative size means the count is not known yet: an old one is removed here, and endArray()
    // writes the count reached.
    if (size < 0)
        remove(QStringLiteral("size"));
    else
        setValue(QStringLiteral("size"), size);
}

void RegistrySettings::setArrayIndex(int index)
{
    if (m_groups.isEmpty() || !m_groups.last().isArray) {
        qWarning("RegistrySettings::setArrayIndex: Missing beginArray()");
        return;
    }
    Group &group = m_groups.last();
    group.arrayIndex = index;
    // Keeps the highest index seen, so going back to an earlier entry does not shrink the array.
    group.maxIndex = qMax(group.maxIndex, index);
}

void RegistrySettings::endArray()
{
    if (m_groups.isEmpty() || !m_groups.last().isArray) {
        qWarning("RegistrySettings::endArray: Expected endGroup() instead");
        return;
    }
    // Popped before the size is written, as the open array would add its index to the key. That is
    // why the key below names the array itself.
    const Group group = m_groups.takeLast();
    // With size -1 and indexes 0 to 2 this is 3 and is written; with a size of 5 it stays 5, which
    // beginWriteArray() has already stored.
    const int size = qMax(group.arraySize, group.maxIndex + 1);
    if (group.isWriteArray && size > group.arraySize)
        setValue(group.name + QLatin1String("/size"), size);
}

} // namespace Platform
