/*
 * Keeps one registry hive as a tree of nodes in memory and mirrors it to a JSON file that several
 * processes may share. Lookups call refresh() first, which reparses the file when its stamp
 * differs from the one remembered, and then walk the tree by case-folded names. Changes run as
 * small lambdas inside modify(), which locks, refreshes, applies the lambda and lets save()
 * replace the file. The status and error text belong to the latest load or change attempt, so read
 * them before making another call.
 */
#include "registrystore.h"

#include "posixio.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr char FileSuffix[] = ".json";
constexpr char MachineHiveFolder[] = "/var/lib/orlo/registry";
constexpr qint64 MaxHiveFileSize = 256 * 1024 * 1024;

// Guards the override below, which is shared by the whole process.
QMutex userHiveFolderMutex;
QString userHiveFolderOverride;

QString tr(const char *text)
{
    return QCoreApplication::translate("RegistryStore", text);
}

// Folded names serve as map keys, so "Software" and "SOFTWARE" find the same entry; the spelling
// to show is stored beside them.
QString folded(const QString &name)
{
    return name.toCaseFolded();
}

// An unset or relative variable gives an empty string, so a hive path never depends on the working
// directory through it.
QString absoluteEnvironmentPath(const char *name)
{
    const QString value = QFile::decodeName(qgetenv(name));
    return value.startsWith(QLatin1Char('/')) ? value : QString();
}

// The root server writes into the user's own folders: what it creates there belongs to the owner of the
// folder it is created in, so the user can still read and change the hive afterwards.
void giveToFolderOwner(int fd, const QString &folder)
{
    // Without root rights the new file already belongs to the caller, and it could not be given
    // away anyway.
    if (::geteuid() != 0)
        return;
    struct stat folderStatus;
    if (::stat(QFile::encodeName(folder).constData(), &folderStatus) == 0 && folderStatus.st_uid != 0)
        (void)::fchown(fd, folderStatus.st_uid, folderStatus.st_gid);
}

// Works from the top down by recursion: for /a/b/c with only /a present, the inner call makes /a/b
// before /a/b/c is made. A path that exists but is no folder gives false.
bool makeFolders(const QString &folder, mode_t mode)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat status;
    if (::stat(native.constData(), &status) == 0)
        return S_ISDIR(status.st_mode);
    const QString parent = PosixIo::parentFolder(folder);
    // A folder that is its own parent ends the recursion.
    if (parent != folder && !makeFolders(parent, mode))
        return false;
    // Another process may have made the folder since the stat() above, so EEXIST counts as
    // success.
    if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST)
        return false;
    // Ownership is changed through a descriptor opened with O_NOFOLLOW, so a symbolic link put at
    // this name is not followed. Failing to open it does not fail the call.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        giveToFolderOwner(fd, parent);
        ::close(fd);
    }
    return true;
}

// Holds the hive's lock file for the duration of one change.
class HiveLock
{
public:
    // The lock sits on a separate file because save() renames a new file over the hive: a lock on
    // the hive itself would stay with the replaced inode, and the next process would lock a
    // different one.
    HiveLock(const QString &hivePath, mode_t mode)
    {
        m_fd = ::open(QFile::encodeName(hivePath + QLatin1String(".lock")).constData(),
            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_fd < 0)
            return;
        giveToFolderOwner(m_fd, PosixIo::parentFolder(hivePath));
        // Blocks until the current holder lets go; a signal merely restarts the wait.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    // Closing the descriptor releases the lock. The lock file itself stays in place for the next
    // writer.
    ~HiveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isLocked() const { return m_fd >= 0; }

private:
    Q_DISABLE_COPY(HiveLock)
    int m_fd = -1;
};

} // namespace

// Device and inode are compared too, since a save brings in a new file that may match the old one
// in size and modification time.
bool RegistryStore::FileStamp::operator==(const FileStamp &other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
        && modifiedNs == other.modifiedNs;
}

// Loads at once, so a new object already reports a damaged or unreadable hive through status().
// Only the current user's hive is private, which gives it modes 0700 and 0600 instead of 0755 and
// 0644 in save().
RegistryStore::RegistryStore(RegistryPath::Hive hive)
    : m_hive(hive)
    , m_filePath(hiveFilePath(hive))
    , m_private(hive == RegistryPath::CurrentUser)
{
    load();
}

QString RegistryStore::hiveFilePath(RegistryPath::Hive hive)
{
    if (hive == RegistryPath::NoHive)
        return QString();
    const QString name = RegistryPath::hiveName(hive) + QLatin1String(FileSuffix);
    const QString root = absoluteEnvironmentPath("ORLO_REGISTRY_ROOT");
    if (hive == RegistryPath::CurrentUser)
        return userHiveFolder() + QLatin1Char('/') + name;
    if (!root.isEmpty())
        return root + QLatin1Char('/') + name;
    return QLatin1String(MachineHiveFolder) + QLatin1Char('/') + name;
}

// The override comes first, ahead even of ORLO_REGISTRY_ROOT.
QString RegistryStore::userHiveFolder()
{
    {
        QMutexLocker locker(&userHiveFolderMutex);
        if (!userHiveFolderOverride.isEmpty())
            return userHiveFolderOverride;
    }
    const QString root = absoluteEnvironmentPath("ORLO_REGISTRY_ROOT");
    if (!root.isEmpty())
        return root;
    QString dataHome = absoluteEnvironmentPath("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = absoluteEnvironmentPath("HOME") + QLatin1String("/.local/share");
    return dataHome + QLatin1String("/orlo/registry");
}

// Stores that exist already keep their file, because the path is worked out once in the
// constructor; call this before creating the store that should use the folder. An empty string
// drops the override.
void RegistryStore::setUserHiveFolder(const QString &folder)
{
    QMutexLocker locker(&userHiveFolderMutex);
    userHiveFolderOverride = folder;
}

// A failed stat() leaves the default stamp, so a file that stays missing compares equal and is not
// loaded again.
RegistryStore::FileStamp RegistryStore::stamp() const
{
    FileStamp result;
    struct stat status;
    if (::stat(QFile::encodeName(m_filePath).constData(), &status) != 0)
        return result;
    result.exists = true;
    result.device = status.st_dev;
    result.inode = status.st_ino;
    result.size = status.st_size;
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns become 2000000005.
    result.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return result;
}

// Returns false so that callers can record the error and leave in one statement.
bool RegistryStore::fail(Status status, const QString &errorString)
{
    m_status = status;
    m_errorString = errorString;
    return false;
}

// A failed load leaves m_loaded false, so it is tried again on the next call even if the stamp is
// the same.
void RegistryStore::refresh()
{
    if (!m_loaded || !(stamp() == m_stamp))
        load();
}

bool RegistryStore::load()
{
    if (m_filePath.isEmpty()) {
        m_root = Node();
        return fail(FormatError, tr("No registry hive was given."));
    }
    // The stamp is taken before the file is read. If the file is replaced in between, the
    // remembered stamp is the older one and the next refresh() reads again.
    const FileStamp current = stamp();
    m_root = Node();
    m_stamp = current;
    m_status = NoError;
    m_errorString.clear();
    m_loaded = false;
    // A missing file is an empty hive, not an error; the first change creates it.
    if (!current.exists)
        return m_loaded = true;

    const int fd = ::open(QFile::encodeName(m_filePath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(AccessError, tr("Could not open the registry file \"%1\": %2").arg(m_filePath, PosixIo::errorText()));
    QByteArray content;
    struct stat status;
    // Type and size are checked on the open descriptor, before memory is spent on the content.
    bool readOk = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= MaxHiveFileSize;
    if (readOk) {
        // A short read is refused, since a truncated hive could otherwise be taken for the real
        // content and written back.
        readOk = PosixIo::readAll(fd, status.st_size, &content) && content.size() == status.st_size;
    }
    ::close(fd);
    if (!readOk)
        return fail(AccessError, tr("Could not read the registry file \"%1\".").arg(m_filePath));
    if (content.trimmed().isEmpty())
        return m_loaded = true;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // Nothing is written over a hive that cannot be read: changes fail until the file is mended.
        return fail(FormatError, tr("The registry file \"%1\" is damaged: %2").arg(m_filePath, parseError.errorString()));
    }
    m_root = nodeFromJson(QString(), document.object());
    return m_loaded = true;
}

// Entries with an unknown type or an invalid key name are skipped, and so vanish from the file at
// the next save. Of names that differ only in case, the one visited last replaces the others.
RegistryStore::Node RegistryStore::nodeFromJson(const QString &name, const QJsonObject &object)
{
    Node node;
    node.name = name;
    const QJsonObject values = object.value(QStringLiteral("values")).toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const RegistryValue value = RegistryValue::fromJson(it.value());
        if (value.isValid())
            node.values.insert(folded(it.key()), qMakePair(it.key(), value));
    }
    const QJsonObject keys = object.value(QStringLiteral("keys")).toObject();
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        if (RegistryPath::isValidName(it.key()))
            node.keys.insert(folded(it.key()), nodeFromJson(it.key(), it.value().toObject()));
    }
    return node;
}

// Writes the names in their original case, not the folded ones. An empty key becomes an empty
// object under its name, which nodeFromJson() reads back as an existing key.
QJsonObject RegistryStore::nodeToJson(const Node &node)
{
    QJsonObject values;
    for (const auto &entry : node.values)
        values.insert(entry.first, entry.second.toJson());
    QJsonObject keys;
    for (const Node &child : node.keys)
        keys.insert(child.name, nodeToJson(child));
    QJsonObject object;
    if (!values.isEmpty())
        object.insert(QStringLiteral("values"), values);
    if (!keys.isEmpty())
        object.insert(QStringLiteral("keys"), keys);
    return object;
}

bool RegistryStore::save()
{
    const QString folder = PosixIo::parentFolder(m_filePath);
    if (!makeFolders(folder, m_private ? 0700 : 0755))
        return fail(AccessError, tr("Could not create the registry folder \"%1\": %2").arg(folder, PosixIo::errorText()));

    // The temporary file lies in the hive's own folder because rename() replaces atomically only
    // within one file system. mkostemp() fills in the X's in this buffer, which then names the
    // actual file.
    QByteArray temporaryName = QFile::encodeName(m_filePath + QLatin1String(".XXXXXX"));
    const int fd = ::mkostemp(temporaryName.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(AccessError, tr("Could not write the registry file \"%1\": %2").arg(m_filePath, PosixIo::errorText()));
    ::fchmod(fd, m_private ? 0600 : 0644);
    giveToFolderOwner(fd, folder);
    const QByteArray content = QJsonDocument(nodeToJson(m_root)).toJson(QJsonDocument::Indented);
    // The data must reach the disk before the rename, or a crash could leave the hive's name on
    // incomplete content.
    const bool written = PosixIo::writeAll(fd, content) && ::fsync(fd) == 0;
    // Taken before close(), which may overwrite errno.
    const QString reason = PosixIo::errorText();
    ::close(fd);
    if (!written || ::rename(temporaryName.constData(), QFile::encodeName(m_filePath).constData()) != 0) {
        const QString renameReason = written ? PosixIo::errorText() : reason;
        ::unlink(temporaryName.constData());
        return fail(AccessError, tr("Could not write the registry file \"%1\": %2").arg(m_filePath, renameReason));
    }
    // Remembers the stamp of our own write, so the next refresh() does not reparse it.
    m_stamp = stamp();
    return true;
}

// The lambda returns whether it altered the tree. If it did not, nothing is written and the call
// still succeeds, so removing something absent returns true.
template<typename Change>
bool RegistryStore::modify(Change change)
{
    m_status = NoError;
    m_errorString.clear();
    if (m_filePath.isEmpty())
        return fail(FormatError, tr("No registry hive was given."));
    // The folder has to exist before the lock file can be created in it.
    if (!makeFolders(PosixIo::parentFolder(m_filePath), m_private ? 0700 : 0755)) {
        return fail(AccessError,
            tr("Could not create the registry folder \"%1\": %2").arg(PosixIo::parentFolder(m_filePath), PosixIo::errorText()));
    }
    // Only writers open the lock, even of a hive everyone reads: whoever can open it can hold it.
    HiveLock lock(m_filePath, 0600);
    if (!lock.isLocked())
        return fail(AccessError, tr("Could not lock the registry file \"%1\": %2").arg(m_filePath, PosixIo::errorText()));
    // Must happen under the lock: a tree read earlier could lack another process's change, and
    // saving it would undo that change.
    refresh();
    if (m_status != NoError)
        return false;
    // Kept for rollback, so memory does not show a change that never reached the file. The maps
    // are implicitly shared, which keeps this copy cheap.
    const Node before = m_root;
    if (!change())
        return true;
    if (!save()) {
        m_root = before;
        return false;
    }
    return true;
}

// An empty key gives the root, so that lookup never returns null.
const RegistryStore::Node *RegistryStore::findNode(const QStringList &key) const
{
    const Node *node = &m_root;
    for (const QString &name : key) {
        const auto it = node->keys.constFind(folded(name));
        if (it == node->keys.constEnd())
            return nullptr;
        node = &it.value();
    }
    return node;
}

// With create set, missing levels are added in the caller's spelling, while existing ones keep
// theirs. It does not check the depth; callers that create run refuseTooDeep() first.
RegistryStore::Node *RegistryStore::findNode(const QStringList &key, bool create)
{
    Node *node = &m_root;
    for (const QString &name : key) {
        auto it = node->keys.find(folded(name));
        if (it == node->keys.end()) {
            if (!create)
                return nullptr;
            Node child;
            child.name = name;
            it = node->keys.insert(folded(name), child);
        }
        node = &it.value();
    }
    return node;
}

bool RegistryStore::keyExists(const QStringList &key)
{
    refresh();
    return findNode(key) != nullptr;
}

// Names come in the order of their folded form, as the map sorts them. A missing key gives an
// empty list just as an empty one does; keyExists() tells them apart.
QStringList RegistryStore::subkeyNames(const QStringList &key)
{
    refresh();
    QStringList names;
    if (const Node *node = findNode(key)) {
        for (const Node &child : node->keys)
            names.append(child.name);
    }
    return names;
}

QStringList RegistryStore::valueNames(const QStringList &key)
{
    refresh();
    QStringList names;
    if (const Node *node = findNode(key)) {
        for (const auto &entry : node->values)
            names.append(entry.first);
    }
    return names;
}

bool RegistryStore::hasValue(const QStringList &key, const QString &name)
{
    refresh();
    const Node *node = findNode(key);
    return node && node->values.contains(folded(name));
}

// A missing key or value gives a value of type None, for which isValid() is false.
RegistryValue RegistryStore::value(const QStringList &key, const QString &name)
{
    refresh();
    const Node *node = findNode(key);
    return node ? node->values.value(folded(name)).second : RegistryValue();
}

bool RegistryStore::refuseTooDeep(const QStringList &key)
{
    // 510 levels pass and 511 are refused.
    if (key.size() <= MaxKeyDepth)
        return false;
    fail(FormatError, tr("The registry key is too deep: a key may have at most %1 levels.").arg(MaxKeyDepth));
    return true;
}

bool RegistryStore::createKey(const QStringList &key)
{
    if (refuseTooDeep(key))
        return false;
    return modify([&] {
        // Without the second argument this is the const lookup, which creates nothing.
        if (findNode(key))
            return false;
        findNode(key, true);
        return true;
    });
}

bool RegistryStore::setValue(const QStringList &key, const QString &name, const RegistryValue &value)
{
    if (!value.isValid())
        return fail(FormatError, tr("A registry value needs a type."));
    if (refuseTooDeep(key))
        return false;
    return modify([&] {
        Node *node = findNode(key, true);
        const QString foldedName = folded(name);
        const auto existing = node->values.constFind(foldedName);
        // The same type and data need no rewrite. A key created just above has no values, so this
        // return cannot leave a new key unsaved.
        if (existing != node->values.constEnd() && existing.value().second == value)
            return false;
        // A value keeps the case of the name it was created with, as in the registry.
        const QString storedName = existing != node->values.constEnd() ? existing.value().first : name;
        node->values.insert(foldedName, qMakePair(storedName, value));
        return true;
    });
}

bool RegistryStore::removeValue(const QStringList &key, const QString &name)
{
    return modify([&] {
        Node *node = findNode(key, false);
        return node && node->values.remove(folded(name)) > 0;
    });
}

bool RegistryStore::removeKey(const QStringList &key)
{
    if (key.isEmpty())
        return clearKey(key);
    return modify([&] {
        // For the key A, B this finds A and removes "b" from its subkeys, along with everything
        // below it.
        Node *parent = findNode(key.mid(0, key.size() - 1), false);
        return parent && parent->keys.remove(folded(key.last())) > 0;
    });
}

bool RegistryStore::clearKey(const QStringList &key)
{
    return modify([&] {
        Node *node = findNode(key, false);
        if (!node || (node->keys.isEmpty() && node->values.isEmpty()))
            return false;
        node->keys.clear();
        node->values.clear();
        return true;
    });
}

bool RegistryStore::isWritable() const
{
    if (m_filePath.isEmpty())
        return false;
    QString path = m_filePath;
    // The nearest thing that exists decides: the hive file, or the folder it would be made in.
    while (::access(QFile::encodeName(path).constData(), F_OK) != 0) {
        const QString parent = PosixIo::parentFolder(path);
        if (parent == path)
            return false;
        path = parent;
    }
    // Replacing the hive by rename needs write access to the folder as well as to the file.
    if (path == m_filePath)
        return ::access(QFile::encodeName(path).constData(), W_OK) == 0
            && ::access(QFile::encodeName(PosixIo::parentFolder(path)).constData(), W_OK) == 0;
    // Creating something in a folder takes both write and search permission.
    return ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

} // namespace Platform
