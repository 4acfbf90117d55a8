/*
 * Registers a file type with a freedesktop.org desktop and takes the registration back. write()
 * stores a MIME package, a desktop entry and a default-application line in mimeapps.list, then
 * refreshes the MIME database. Each step notes on the operation what it is about to change before
 * it saves its file, and undo() works from those notes in reverse order. Undo builds the expected
 * contents again from the type's fields and leaves alone what no longer matches, so both runs need
 * the same type and must generate the same bytes.
 */
#include "filetypeassociation.h"

#include "fileoperationsupport.h"
#include "pathkinds.h"
#include "qprocesswrapper.h"
#include "xdgfolders.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamWriter>

#include <algorithm>

namespace Vireo {

namespace {

// 1024 * 1024 = 1048576 bytes. A larger file counts as unreadable, which also bounds the old
// content kept in the operation's values.
constexpr qint64 MaximumFileSize = 1024 * 1024;
constexpr int UpdateTimeoutMs = 30000;

// write() stores its notes under these keys and undo() looks them up again, so changing a key cuts
// undo off from notes already made.
const QString PackageKey = QStringLiteral("mimepackage");
const QString DesktopEntryKey = QStringLiteral("mimedesktopentry");
const QString ListKey = QStringLiteral("mimeappslist");
const QString ListOldLineKey = QStringLiteral("mimeappsoldline");
const QString ListAddedGroupKey = QStringLiteral("mimeappsaddedgroup");
const QString ListCreatedKey = QStringLiteral("mimeappscreated");
const QString CreatedFoldersKey = QStringLiteral("mimecreatedfolders");

const QByteArray DefaultGroup("[Default Applications]");

QByteArray readSmallFile(const QString &path, bool *ok)
{
    *ok = true;
    // A missing file is a success with empty content; callers that must tell it from an empty file
    // ask isPresent() themselves.
    if (!isPresent(path))
        return QByteArray();
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > MaximumFileSize || !file.open(QIODevice::ReadOnly)) {
        *ok = false;
        return QByteArray();
    }
    // Asks for one byte more than allowed, so a file that grew after the size check is still
    // caught by the comparison below.
    const QByteArray content = file.read(MaximumFileSize + 1);
    *ok = content.size() <= MaximumFileSize && file.error() == QFileDevice::NoError;
    return content;
}

bool saveFile(const QString &path, const QByteArray &content, QString *errorText)
{
    QString reason;
    if (WrenUpdater::saveWholeFile(path, content, &reason))
        return true;
    *errorText = Operation::tr("Could not write %1: %2").arg(path, reason);
    return false;
}

// Where the lines of a group end: the next group's header, or the end.
int groupEnd(const QByteArray &content, int groupStart)
{
    // The search starts at the header's own line break, so its "[" is not taken for the next
    // group. For "[A]\nx=1\n[B]\n" and start 0, the breaks at 3 and 7 are tried and the result is
    // 8, where "[B]" begins.
    for (int at = content.indexOf('\n', groupStart); at >= 0; at = content.indexOf('\n', at + 1)) {
        if (content.mid(at + 1, 1) == "[")
            return at + 1;
    }
    return content.size();
}

int lineStartIn(const QByteArray &content, int from, int to, const QByteArray &prefix)
{
    // `from` must be the start of a line, because the prefix is compared there first. Later
    // comparisons happen only just after a line break, so text in the middle of a line does not
    // match. The result is -1 if no line fits.
    for (int start = from; start < to;) {
        if (content.mid(start, prefix.size()) == prefix)
            return start;
        const int end = content.indexOf('\n', start);
        if (end < 0 || end >= to)
            break;
        start = end + 1;
    }
    return -1;
}

int groupStart(const QByteArray &content)
{
    const int at = lineStartIn(content, 0, content.size(), DefaultGroup);
    return at;
}

int lineLength(const QByteArray &content, int start)
{
    // The line break is counted: "a=b\n" has length 4, and a last line "a=b" without one has 3.
    const int end = content.indexOf('\n', start);
    return end < 0 ? content.size() - start : end + 1 - start;
}

} // namespace

QString FileTypeAssociation::mimeTypeFor(const QString &contentType, const QString &progId, QString *errorText)
{
    static const QRegularExpression validType(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*$"));
    QString type = contentType;
    if (type.isEmpty()) {
        // The progId stands in for a missing type: "My App.Doc" becomes "my-app.doc" and then
        // "application/x-my-app.doc".
        QString subtype = progId.toLower();
        subtype.replace(QRegularExpression(QStringLiteral("[^a-z0-9.+-]")), QStringLiteral("-"));
        type = QLatin1String("application/x-") + subtype;
    }
    // Derived types are checked like given ones. The pattern admits neither "=" nor ";", which
    // delimit the parts of a mimeapps.list line.
    if (!validType.match(type).hasMatch()) {
        *errorText = Operation::tr("The content type %1 is no MIME type.").arg(type);
        return QString();
    }
    return type;
}

bool FileTypeAssociation::isOneLine(const QString &text)
{
    // desktopEntry() puts its texts on single lines as they are, where a line break would split
    // the entry.
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) && !text.contains(QChar(0));
}

FileTypeAssociation::FileTypeAssociation(Operation *operation, const Type &type)
    : m_operation(operation)
    , m_type(type)
{
}

QString FileTypeAssociation::dataFolder() const
{
    return m_type.allUsers ? Platform::systemDataFolder() : Platform::userDataFolder();
}

QString FileTypeAssociation::configFolder() const
{
    return m_type.allUsers ? Platform::systemConfigFolder() : Platform::userConfigFolder();
}

QByteArray FileTypeAssociation::mimePackage() const
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    // Called before any element is open, so the namespace is declared on the next one, the
    // mime-info root.
    writer.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    writer.writeStartElement(QStringLiteral("mime-info"));
    writer.writeStartElement(QStringLiteral("mime-type"));
    writer.writeAttribute(QStringLiteral("type"), m_type.mimeType);
    writer.writeTextElement(QStringLiteral("comment"),
        m_type.description.isEmpty() ? m_type.progId : m_type.description);
    if (!m_type.icon.isEmpty()) {
        writer.writeStartElement(QStringLiteral("icon"));
        writer.writeAttribute(QStringLiteral("name"), m_type.icon);
        writer.writeEndElement();
    }
    writer.writeStartElement(QStringLiteral("glob"));
    // The extension is expected without its dot: "foo" gives the pattern "*.foo".
    writer.writeAttribute(QStringLiteral("pattern"), QLatin1String("*.") + m_type.extension);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

QByteArray FileTypeAssociation::desktopEntry() const
{
    // The Windows placeholder for the file becomes the desktop's.
    QString exec = m_type.command;
    exec.replace(QLatin1String("%1"), QLatin1String("%f"));
    // A command without a placeholder for files would be started without the file, so one is
    // appended: "viewer" becomes "viewer %f", while "viewer %1" has already become that.
    if (!exec.contains(QRegularExpression(QStringLiteral("%[fFuU]"))))
        exec += QLatin1String(" %f");
    QByteArray entry = "[Desktop Entry]\nType=Application\n";
    entry += "Name=" + (m_type.description.isEmpty() ? m_type.progId : m_type.description).toUtf8() + '\n';
    entry += "Exec=" + exec.toUtf8() + '\n';
    entry += "MimeType=" + m_type.mimeType.toUtf8() + ";\n";
    if (!m_type.icon.isEmpty())
        entry += "Icon=" + m_type.icon.toUtf8() + '\n';
    // Keeps the entry out of menus while it can still open files of the type.
    entry += "NoDisplay=true\n";
    return entry;
}

QByteArray FileTypeAssociation::defaultApplicationLine() const
{
    // For type text/x-foo and progId Foo this is "text/x-foo=Foo.desktop;", naming the desktop
    // entry that write() saves. It has no line break; the caller adds one.
    return m_type.mimeType.toUtf8() + '=' + m_type.progId.toUtf8() + ".desktop;";
}

// Records the path, and what stood there before, before the file is written.
bool FileTypeAssociation::writeRecorded(const QString &key, const QString &path, const QByteArray &content,
    QString *errorText)
{
    bool ok = false;
    const bool existed = isPresent(path);
    const QByteArray old = readSmallFile(path, &ok);
    if (!ok) {
        *errorText = Operation::tr("Could not read %1.").arg(path);
        return false;
    }
    // Must come before makeFolder(), after which no folder would be missing. The list is extended,
    // not replaced, because the three steps of write() share it.
    m_operation->setValue(CreatedFoldersKey,
        m_operation->value(CreatedFoldersKey).toStringList() + missingFolders(QFileInfo(path).path()));
    if (!makeFolder(QFileInfo(path).path())) {
        *errorText = Operation::tr("Could not create the folder %1.").arg(QFileInfo(path).path());
        return false;
    }
    QVariantMap record;
    record.insert(QStringLiteral("path"), path);
    // The key exists only if the file did, so undo gives an empty old file its place back but
    // removes a file that was new.
    if (existed)
        record.insert(QStringLiteral("old"), old);
    m_operation->setValue(key, record);
    return saveFile(path, content, errorText);
}

// Only a file that still holds what perform wrote goes, or gets its old content back.
void FileTypeAssociation::undoRecorded(const QString &key, const QByteArray &content)
{
    const QVariantMap record = m_operation->value(key).toMap();
    const QString path = record.value(QStringLiteral("path")).toString();
    // No path means that perform did not get as far as this file.
    if (path.isEmpty())
        return;
    bool ok = false;
    // readSmallFile() must stay the first operand, since it sets the `ok` tested after it.
    if (readSmallFile(path, &ok) != content || !ok || !isPresent(path)) {
        qDebug().noquote() << "Left" << path << "as it is: it changed since it was written.";
        return;
    }
    QString errorText;
    if (record.contains(QStringLiteral("old"))) {
        // Failures here are only logged, so that undo goes on with the remaining files and
        // folders.
        if (!saveFile(path, record.value(QStringLiteral("old")).toByteArray(), &errorText))
            qWarning().noquote() << errorText;
    } else if (!QFile::remove(path)) {
        qWarning().noquote() << Operation::tr("Could not remove %1.").arg(path);
    }
}

bool FileTypeAssociation::setDefaultApplication(QString *errorText)
{
    const QString path = configFolder() + QLatin1String("/mimeapps.list");
    bool ok = false;
    QByteArray content = readSmallFile(path, &ok);
    if (!ok) {
        *errorText = Operation::tr("Could not read %1.").arg(path);
        return false;
    }
    m_operation->setValue(ListCreatedKey, !isPresent(path));
    const QByteArray line = defaultApplicationLine();
    // The "=" belongs to the search text: "text/x-c=" does not match a line for "text/x-c++".
    const QByteArray key = m_type.mimeType.toUtf8() + '=';
    int group = groupStart(content);
    m_operation->setValue(ListAddedGroupKey, group < 0);
    if (group < 0) {
        // Without this break the new header would be glued to the last line and not be found at a
        // line start.
        if (!content.isEmpty() && !content.endsWith('\n'))
            content += '\n';
        group = content.size();
        content += DefaultGroup + '\n';
    }
    // Taken after a header may have been added. For an empty file the group starts at 0, the
    // header and its break take 23 bytes, and the new line is inserted at 23.
    const int end = groupEnd(content, group);
    const int existing = lineStartIn(content, group, end, key);
    if (existing >= 0) {
        const int length = lineLength(content, existing);
        // The old line is kept whole, with its line break if it had one, so undo can put it back
        // byte for byte.
        m_operation->setValue(ListOldLineKey, content.mid(existing, length));
        content.replace(existing, length, line + '\n');
    } else {
        // Drops a line noted by an earlier run, which undo would otherwise insert.
        m_operation->clearValue(ListOldLineKey);
        QByteArray added = line + '\n';
        // Applies when the group is the last one and the file does not end in a line break.
        if (end > 0 && content.at(end - 1) != '\n')
            added.prepend('\n');
        content.insert(end, added);
    }
    m_operation->setValue(CreatedFoldersKey,
        m_operation->value(CreatedFoldersKey).toStringList() + missingFolders(configFolder()));
    if (!makeFolder(configFolder())) {
        *errorText = Operation::tr("Could not create the folder %1.").arg(configFolder());
        return false;
    }
    // Set last, because undoDefaultApplication() acts only when this key is present: if a check
    // above failed, the list was not touched and undo leaves it so.
    m_operation->setValue(ListKey, path);
    return saveFile(path, content, errorText);
}

void FileTypeAssociation::undoDefaultApplication()
{
    const QString path = m_operation->value(ListKey).toString();
    if (path.isEmpty())
        return;
    bool ok = false;
    QByteArray content = readSmallFile(path, &ok);
    // An unreadable list is treated like one without the group: nothing is changed.
    const int group = ok ? groupStart(content) : -1;
    if (group < 0)
        return;
    const int end = groupEnd(content, group);
    const QByteArray line = defaultApplicationLine();
    const int at = lineStartIn(content, group, end, line);
    // The whole line must be the one perform wrote. If another application was added, as in
    // "text/x-foo=Foo.desktop;Bar.desktop;", the prefix still matches but the trimmed line
    // differs, and the line stays.
    if (at < 0 || lineLength(content, at) < line.size() || content.mid(at, lineLength(content, at)).trimmed() != line)
        return;
    const QByteArray old = m_operation->value(ListOldLineKey).toByteArray();
    // With no old line noted this deletes the line, break included.
    content.replace(at, lineLength(content, at), old);
    // A group header perform added, and nothing else is in it now.
    if (m_operation->value(ListAddedGroupKey).toBool() && old.isEmpty()
        && groupEnd(content, group) == group + DefaultGroup.size() + 1) {
        content.remove(group, DefaultGroup.size() + 1);
    }
    QString errorText;
    // The file goes only if perform created it and nothing is left in it; otherwise the remaining
    // content is saved.
    if (content.isEmpty() && m_operation->value(ListCreatedKey).toBool()) {
        if (!QFile::remove(path))
            qWarning().noquote() << Operation::tr("Could not remove %1.").arg(path);
    } else if (!saveFile(path, content, &errorText)) {
        qWarning().noquote() << errorText;
    }
}

// Run as whoever owns the folder would: the user's cache by this process,
// the one for all users through the elevated server when it is active.
void FileTypeAssociation::updateMimeDatabase()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    const QString mimeFolder = dataFolder() + QLatin1String("/mime");
    if (program.isEmpty() || !QFileInfo(mimeFolder).isDir())
        return;
    bool finished = false;
    if (m_type.allUsers) {
        QProcessWrapper process;
        process.start(program, { mimeFolder });
        finished = process.waitForFinished(UpdateTimeoutMs);
        if (!finished)
            process.kill();
    } else {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, { mimeFolder });
        finished = process.waitForFinished(UpdateTimeoutMs);
        if (!finished)
            process.kill();
    }
    // Only a warning: the registered files are already in place, and neither write() nor undo()
    // depends on the outcome.
    if (!finished)
        qWarning().noquote() << program << "did not finish within" << UpdateTimeoutMs << "ms.";
}

bool FileTypeAssociation::write(QString *errorText)
{
    const QString data = dataFolder();
    // The first step that fails ends the chain. The steps before it stay in place with their
    // notes, from which undo() can take them back. The database is refreshed only after all three
    // have succeeded.
    if (!writeRecorded(PackageKey, data + QLatin1String("/mime/packages/") + m_type.progId + QLatin1String(".xml"),
            mimePackage(), errorText)
        || !writeRecorded(DesktopEntryKey,
            data + QLatin1String("/applications/") + m_type.progId + QLatin1String(".desktop"), desktopEntry(),
            errorText)
        || !setDefaultApplication(errorText)) {
        return false;
    }
    updateMimeDatabase();
    return true;
}

void FileTypeAssociation::undo()
{
    // An installation made before the desktop knew of it wrote the store only.
    if (!m_operation->hasValue(PackageKey))
        return;
    undoDefaultApplication();
    undoRecorded(DesktopEntryKey, desktopEntry());
    undoRecorded(PackageKey, mimePackage());
    updateMimeDatabase();
    // The database that the update made in a folder perform created goes
    // with it once no package is left.
    QStringList created = m_operation->value(CreatedFoldersKey).toStringList();
    // A folder's path is longer than its parent's, so sorting by falling length puts /a/b/c before
    // /a/b and each parent is tried after its subfolders.
    std::sort(created.begin(), created.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    const QString mimeFolder = dataFolder() + QLatin1String("/mime");
    const QDir packages(mimeFolder + QLatin1String("/packages"));
    // The generated database files would keep the folder from counting as empty, so it is removed
    // whole. That requires both that perform created it and that no other package lies in it.
    if (created.contains(mimeFolder) && packages.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QDir(mimeFolder).removeRecursively();
    for (const QString &folder : created) {
        // Folders inside the MIME folder may have gone with it just above.
        if (isPresent(folder))
            removeEmptyFolder(folder);
    }
}

} // namespace Vireo
