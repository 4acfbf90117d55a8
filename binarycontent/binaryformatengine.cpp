/*
 * Presents a component index to Qt's file classes as a tree of two levels under the "installer:"
 * scheme: the root lists components, a component lists its archives, and an archive is read like a
 * file. A name is resolved once, in setFileName, into a component and an archive. Listing, flags
 * and reading then work from that result, so any change of name has to go through setFileName.
 * Calls that need an archive fail or return zero when the name does not lead to one.
 */
#include "binaryformatengine.h"

#include "error.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>

namespace VireoCreator {

namespace {

const QLatin1String SchemeName("installer:");

// A fixed list of directory entries, walked once.
class StringListIterator : public QAbstractFileEngineIterator
{
public:
    StringListIterator(const QStringList &entries, QDir::Filters filters, const QStringList &nameFilters)
        : QAbstractFileEngineIterator(filters, nameFilters)
        , m_entries(entries)
    {
    }

    // The index starts at -1, before the first entry: with two entries this holds at -1 and 0 and
    // ends at 1, and an empty list has no next entry at once.
    bool hasNext() const override { return m_index < m_entries.size() - 1; }

    QString next() override
    {
        if (!hasNext())
            return QString();
        ++m_index;
        return currentFilePath();
    }

    QString currentFileName() const override
    {
        if (m_index < 0 || m_index >= m_entries.size())
            return QString();
        return m_entries.at(m_index);
    }

private:
    QStringList m_entries;
    int m_index = -1;
};

QStringList filterByName(const QStringList &entries, const QStringList &nameFilters)
{
    if (nameFilters.isEmpty())
        return entries;
    QVector<QRegularExpression> patterns;
    for (const QString &filter : nameFilters) {
        // The converted wildcard is anchored at both ends, so "*.7z" matches "a.7z" but not
        // "a.7z.txt".
        patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(filter),
            QRegularExpression::CaseInsensitiveOption));
    }
    QStringList result;
    for (const QString &entry : entries) {
        for (const QRegularExpression &pattern : qAsConst(patterns)) {
            if (pattern.match(entry).hasMatch()) {
                result.append(entry);
                // Stops at the first match, so an entry that fits two filters is listed once.
                break;
            }
        }
    }
    return result;
}

} // namespace

BinaryFormatEngine::BinaryFormatEngine(const ComponentIndex &index, const QString &fileName)
    : m_index(index)
{
    // Needs m_index in place, since the name is looked up in it.
    setFileName(fileName);
}

BinaryFormatEngine::~BinaryFormatEngine() = default;

bool BinaryFormatEngine::isInstallerName(const QString &fileName)
{
    if (!fileName.startsWith(SchemeName, Qt::CaseInsensitive))
        return false;
    // Accepts "installer:" alone or followed by a slash, but not "installer:x". The size test
    // comes first to keep at() within the name.
    return fileName.size() == SchemeName.size() || fileName.at(SchemeName.size()) == QLatin1Char('/');
}

QStringList BinaryFormatEngine::nameParts(const QString &fileName)
{
    int start = SchemeName.size();
    while (start < fileName.size() && fileName.at(start) == QLatin1Char('/'))
        ++start;
    const QString rest = fileName.mid(start);
    const int slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringList(rest);
    const int nextSlash = rest.indexOf(QLatin1Char('/'), slash + 1);
    return QStringList() << rest.left(slash)
                         << rest.mid(slash + 1, nextSlash < 0 ? -1 : nextSlash - slash - 1);
}

void BinaryFormatEngine::setFileName(const QString &fileName)
{
    m_fileName = fileName;
    const QStringList parts = nameParts(fileName);
    // These two flags come from the form of the name, not from the index: an unknown archive
    // leaves m_hasArchive true and m_archive null, which is how fileFlags tells a missing archive
    // from a directory.
    m_hasComponent = !parts.first().isEmpty();
    m_hasArchive = parts.size() > 1;
    m_component = m_index.componentByName(parts.first().toUtf8());
    m_archive = m_hasArchive ? m_component.archiveByName(parts.at(1).toUtf8()) : QSharedPointer<Archive>();
}

bool BinaryFormatEngine::open(QIODevice::OpenMode mode)
{
    if (!m_archive)
        return false;
    if (m_archive->open(mode))
        return true;
    setError(QFile::OpenError, m_archive->errorString());
    return false;
}

bool BinaryFormatEngine::close()
{
    if (!m_archive)
        return false;
    // Has to be asked before closing, as the result reports whether there was anything to close.
    const bool wasOpen = m_archive->isOpen();
    m_archive->close();
    return wasOpen;
}

qint64 BinaryFormatEngine::size() const
{
    if (!m_archive)
        return 0;
    try {
        return m_archive->size();
    } catch (const Vireo::Error &error) {
        // Qt's file classes are not exception safe: report the failure as a size.
        qWarning().noquote() << error.message();
        return 0;
    }
}

qint64 BinaryFormatEngine::pos() const
{
    return m_archive ? m_archive->pos() : 0;
}

bool BinaryFormatEngine::seek(qint64 position)
{
    return m_archive ? m_archive->seek(position) : false;
}

qint64 BinaryFormatEngine::read(char *data, qint64 maxSize)
{
    // Without an archive the answer is -1, the error value, because 0 would pass for the end of
    // the file.
    return m_archive ? m_archive->read(data, maxSize) : -1;
}

bool BinaryFormatEngine::copy(const QString &newName)
{
    // An existing target is never overwritten.
    if (QFile::exists(newName))
        return false;
    QFile target(newName);
    if (!target.open(QIODevice::WriteOnly))
        return false;

    qint64 left = size();
    if (!open(QIODevice::ReadOnly))
        return false;

    char buffer[4096];
    while (left > 0) {
        const qint64 chunk = qMin<qint64>(sizeof(buffer), left);
        // Short reads and writes both count as failures, since the loop must move exactly the size
        // taken above: 10000 bytes go as 4096, 4096 and 1808.
        if (read(buffer, chunk) != chunk || target.write(buffer, chunk) != chunk) {
            close();
            return false;
        }
        left -= chunk;
    }
    close();
    // Buffered bytes reach the disk only now: a full disk shows here.
    return target.flush();
}

QStringList BinaryFormatEngine::entryList(QDir::Filters filters, const QStringList &nameFilters) const
{
    if (m_hasArchive)
        return QStringList();

    QStringList entries;
    if (m_hasComponent) {
        // The filter is tested inside the branch on purpose. Joined to the outer condition, a
        // component asked only for directories would fall through to the else and list all
        // components.
        if (filters & QDir::Files) {
            const QVector<QSharedPointer<Archive>> archives = m_component.archives();
            for (const QSharedPointer<Archive> &archive : archives)
                entries.append(QString::fromUtf8(archive->name()));
        }
    } else if (filters & QDir::Dirs) {
        const QVector<Component> components = m_index.components();
        for (const Component &component : components)
            entries.append(QString::fromUtf8(component.name()));
    }
    return filterByName(entries, nameFilters);
}

QAbstractFileEngine::Iterator *BinaryFormatEngine::beginEntryList(QDir::Filters filters,
    const QStringList &nameFilters)
{
    // The entries are filtered before they are handed over; the iterator itself walks them without
    // applying the filters again.
    return new StringListIterator(entryList(filters, nameFilters), filters, nameFilters);
}

QAbstractFileEngine::FileFlags BinaryFormatEngine::fileFlags(FileFlags type) const
{
    FileFlags flags;
    if ((type & FileType) && m_archive)
        flags |= FileType;
    // Decided by the form of the name alone, so a caller needs ExistsFlag as well to learn whether
    // the component is in the index.
    if ((type & DirectoryType) && !m_hasArchive)
        flags |= DirectoryType;
    if (type & ExistsFlag) {
        const bool exists = m_hasArchive ? !m_archive.isNull() : !m_component.name().isEmpty();
        if (exists)
            flags |= ExistsFlag;
    }
    return flags;
}

QString BinaryFormatEngine::fileName(FileName file) const
{
    switch (file) {
    case DefaultName:
    case AbsoluteName:
    case CanonicalName:
        return m_fileName;
    // These names are cut out of the full name below; kinds not listed here give an empty string.
    case BaseName:
    case PathName:
    case AbsolutePathName:
    case CanonicalPathName:
        break;
    default:
        return QString();
    }

    QString name = m_fileName;
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    // The root has been reduced to the bare scheme by now: it has no base name and is its own
    // path.
    if (slash < 0 || name.size() <= SchemeName.size())
        return file == BaseName ? QString() : m_fileName;
    if (file == BaseName)
        return name.mid(slash + 1);

    QString path = name.left(slash);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.size() == SchemeName.size())
        path += QLatin1String("//"); // only the scheme is left: name the root
    return path;
}

} // namespace VireoCreator
