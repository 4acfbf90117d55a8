#ifndef VIREO_REGISTRYSTORE_H
#define VIREO_REGISTRYSTORE_H

#include "registrypath.h"
#include "registryvalue.h"

#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Platform {

// One hive of the file-backed registry: keys with subkeys and named typed values, the unnamed default value
// of a key written as the empty name. Key and value names compare without regard to case and keep the case
// they were created with. The hive lives in one file that every change rewrites atomically (temporary file
// and rename) under an exclusive lock, so processes that share a hive see each other's changes; every call
// first rereads the file when it changed. Files are touched with plain system calls, never through Qt's file
// engines, so the elevated file engine never sees them.
class RegistryStore
{
public:
    // The numbers are those of QSettings::Status.
    enum Status { NoError = 0, AccessError = 1, FormatError = 2 };

    // The deepest key a hive file can hold: Qt reads JSON nested at most 1024 levels, and every key takes two
    // (its name in "keys" and its own object), its values up to three more.
    static constexpr int MaxKeyDepth = 510;

    explicit RegistryStore(RegistryPath::Hive hive);

    // Where a hive lives: under ORLO_REGISTRY_ROOT when it is set; otherwise the current user's hive in
    // $XDG_DATA_HOME/orlo/registry (default ~/.local/share/orlo/registry) and the others in
    // /var/lib/orlo/registry.
    static QString hiveFilePath(RegistryPath::Hive hive);
    static QString userHiveFolder();
    // Serves the current user's hive from another folder: the elevated server serves the hive of the user who
    // started it.
    static void setUserHiveFolder(const QString &folder);

    bool keyExists(const QStringList &key);
    QStringList subkeyNames(const QStringList &key);
    QStringList valueNames(const QStringList &key);
    bool hasValue(const QStringList &key, const QString &name);
    RegistryValue value(const QStringList &key, const QString &name);

    bool createKey(const QStringList &key);
    bool setValue(const QStringList &key, const QString &name, const RegistryValue &value);
    bool removeValue(const QStringList &key, const QString &name);
    // Removes the key with all its subkeys; the empty key clears the hive.
    bool removeKey(const QStringList &key);
    // Removes the values and subkeys of a key and keeps the key.
    bool clearKey(const QStringList &key);

    bool isWritable() const;
    Status status() const { return m_status; }
    QString errorString() const { return m_errorString; }
    QString filePath() const { return m_filePath; }

    // Rereads the hive file when it changed since it was last read.
    void refresh();

private:
    struct Node
    {
        QString name;
        QMap<QString, QPair<QString, RegistryValue>> values; // folded name -> (name, value)
        QMap<QString, Node> keys;                            // folded name -> subkey
    };
    struct FileStamp
    {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const FileStamp &other) const;
    };

    const Node *findNode(const QStringList &key) const;
    Node *findNode(const QStringList &key, bool create);
    template<typename Change>
    bool modify(Change change);
    bool load();
    bool save();
    bool fail(Status status, const QString &errorString);
    // True (and FormatError) for a key deeper than MaxKeyDepth.
    bool refuseTooDeep(const QStringList &key);
    FileStamp stamp() const;

    static Node nodeFromJson(const QString &name, const QJsonObject &object);
    static QJsonObject nodeToJson(const Node &node);

    RegistryPath::Hive m_hive;
    QString m_filePath;
    bool m_private;
    Node m_root;
    FileStamp m_stamp;
    bool m_loaded = false;
    Status m_status = NoError;
    QString m_errorString;
};

} // namespace Platform

#endif // VIREO_REGISTRYSTORE_H
