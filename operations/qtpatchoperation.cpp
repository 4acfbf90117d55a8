/*
 * Moves an unpacked Qt tree to its new directory by replacing the paths that qmake reports with
 * new ones. The qmake values yield two tables: one for NUL-padded fields in binaries, one for the
 * spellings of the old prefix in text files. A patch list from the program's resources names the
 * files, and each path passes through a filter that resolves links and drops repeats. Binaries are
 * patched in memory and written only after all of them fit; the text files follow last.
 */
#include "qtpatchoperation.h"

#include "executablesuffix.h"
#include "packagemanagercore.h"
#include "pathpatcher.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

#include <memory>
#include <vector>

#ifndef ORLO_BUG_TRACKER_URL
#define ORLO_BUG_TRACKER_URL ""
#endif

namespace Vireo {

using namespace PathPatcher;

namespace {

const QString OutputKeyArgument = QStringLiteral("QmakeOutputInstallerKey=");

// Every path written into a binary: its field takes at most this many bytes.
constexpr int MaximumPathLength = 255;

// The type gives the base name and a variant is added after a hyphen: "linux" with "arm" gives
// ":/files-to-patch-linux-arm". The caller passes the variant in lower case.
QString patchListName(const QString &type, const QString &variant)
{
    QString name;
    if (type == QLatin1String("windows"))
        name = QStringLiteral(":/files-to-patch-windows");
    else if (type == QLatin1String("linux"))
        name = QStringLiteral(":/files-to-patch-linux");
    else if (type == QLatin1String("mac"))
        name = QStringLiteral(":/files-to-patch-macx");
    if (!variant.isEmpty())
        name += QLatin1Char('-') + variant;
    return name;
}

// Overwrites the first byte whatever it is, so the caller must know that the key starts with a
// drive letter. An empty key comes back unchanged.
QByteArray withDriveLetterCase(const QByteArray &key, char letter)
{
    QByteArray changed = key;
    if (!changed.isEmpty())
        changed[0] = letter;
    return changed;
}

// The old directory in every form a text file may spell it, in this order.
ReplaceTable textReplaceTable(const QByteArray &oldDirectory, const QByteArray &newDirectory)
{
    // Expects the new directory with forward slashes, since only those are turned into doubled
    // backslashes: D:/New becomes D:\\New, the spelling used inside quoted strings.
    QByteArray escapedNew = newDirectory;
    escapedNew.replace('/', "\\\\");
    QByteArray backslashed = oldDirectory;
    backslashed.replace('/', '\\');
    QByteArray forward = oldDirectory;
    forward.replace('\\', '/');
    QByteArray escapedSlashes = oldDirectory;
    escapedSlashes.replace('/', "\\\\");
    QByteArray escapedBackslashes = oldDirectory;
    escapedBackslashes.replace("\\", "\\\\");

    // With C:/Qt as the old directory the five forms are C:/Qt, C:\Qt, C:/Qt, C:\\Qt and C:/Qt.
    // The repeats are dropped below, and the two cases of the drive letter make six entries out of
    // the three that remain.
    const ReplaceTable forms = {
        { oldDirectory, newDirectory },
        { backslashed, newDirectory },
        { forward, newDirectory },
        { escapedSlashes, escapedNew },
        { escapedBackslashes, escapedNew },
    };
    ReplaceTable table;
    // The first entry for a key stays. A plain C:/Qt is therefore replaced by the plain new path,
    // not by the escaped one that the last form would pair with it.
    auto add = [&table](const QByteArray &key, const QByteArray &replacement) {
        for (const auto &entry : qAsConst(table)) {
            if (entry.first == key)
                return;
        }
        table.append(qMakePair(key, replacement));
    };
    const bool driveLetter = oldDirectory.size() > 1 && oldDirectory.at(1) == ':';
    for (const auto &form : forms) {
        if (driveLetter) {
            const char letter = oldDirectory.at(0);
            // The cast through uchar keeps a negative char from becoming a huge code point when it
            // is widened to uint.
            add(withDriveLetterCase(form.first, QChar::toLower(uint(uchar(letter)))), form.second);
            add(withDriveLetterCase(form.first, QChar::toUpper(uint(uchar(letter)))), form.second);
        } else {
            add(form.first, form.second);
        }
    }
    return table;
}

// A listed path is patched in the file it finally leads to, once, and only
// when that is a regular file inside the installation: real Qt trees name
// links (lib/libQt5Core.so), and a link out of the tree must not carry the
// patch to files of someone else.
class PatchTargets
{
public:
    // The root is kept in canonical form because take() compares it with canonical paths. For a
    // root that does not exist it is empty, and take() then skips every path.
    explicit PatchTargets(const QString &root)
        : m_root(QFileInfo(root).canonicalFilePath())
    {
    }

    // The file to patch for the path, or empty when it is to be skipped.
    QString take(const QString &path)
    {
        const QFileInfo info(path);
        // A listed file that this installation does not have is passed over silently. A dangling
        // link goes on, gets an empty canonical path and is reported by the warning below.
        if (!info.exists() && !info.isSymLink())
            return QString();
        const QString resolved = info.canonicalFilePath();
        // The slash after the root keeps out siblings with the same beginning: /opt/qt must not
        // admit /opt/qt-old/file.
        if (resolved.isEmpty() || m_root.isEmpty() || !QFileInfo(resolved).isFile()
            || !resolved.startsWith(m_root + QLatin1Char('/'))) {
            qWarning().noquote() << QString::fromLatin1("qpatch: warning: '%1' is skipped: it does not lead to a "
                "regular file inside '%2'").arg(path, m_root);
            return QString();
        }
        // Two links to one file, or a name that is also matched by a pattern, lead here twice. A
        // second pass could patch the new path again: with /opt/qt moved to /opt/qt/5, it would
        // produce /opt/qt/5/5.
        if (m_taken.contains(resolved))
            return QString();
        m_taken.insert(resolved);
        return resolved;
    }

private:
    QString m_root;
    QSet<QString> m_taken;
};

// The content of a patch list, split at its "%%" line: binaries come before it, text files and
// name patterns after it. Entries are relative to the installation directory.
struct PatchList
{
    QStringList binaries;
    QStringList textFiles;
    QStringList patterns;
};

} // namespace

QtPatchOperation::QtPatchOperation()
{
    setName(QStringLiteral("QtPatch"));
}

QStringList QtPatchOperation::getDirContent(const QString &path, const QStringList &filters)
{
    QStringList result;
    QDirIterator it(path, filters, QDir::Files | QDir::AllDirs | QDir::NoSymLinks | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // fileInfo() describes the entry that next() has just stepped to, so next() has to come
        // first.
        it.next();
        const QFileInfo info = it.fileInfo();
        // AllDirs lets directories through whatever the filters say, so they turn up among the
        // results and are dropped here.
        if (info.isDir())
            continue;
        result.append(info.absoluteFilePath());
        qDebug().noquote() << QString::fromLatin1("QtPatchOperation::getDirContent match: '%1'")
            .arg(info.absoluteFilePath());
    }
    return result;
}

// Runs in stages: arguments, qmake's values, path lengths, patch list, binaries in memory,
// binaries on disk, text files. The checks in the stages up to the binaries in memory return
// before anything is written, so a new check belongs ahead of the write loop.
bool QtPatchOperation::performOperation()
{
    QStringList args = arguments();
    if (args.count() < 2 || args.count() > 4) {
        setInvalidArgumentsError(tr("3 or 4"));
        return false;
    }

    QString outputKey;
    bool hasOutputKey = false;
    // The key argument may stand at any position and is taken out, which leaves type, directory
    // and variant at 0, 1 and 2. From "QmakeOutputInstallerKey=out", "linux", "/opt/qt" the key is
    // "out" and the type is "linux". The loop must end after takeAt(), as the list has shifted.
    for (int i = 0; i < args.count(); ++i) {
        if (args.at(i).contains(OutputKeyArgument, Qt::CaseInsensitive)) {
            outputKey = args.takeAt(i).remove(OutputKeyArgument, Qt::CaseInsensitive);
            hasOutputKey = true;
            break;
        }
    }
    PackageManagerCore *core = value(QStringLiteral("installer")).value<PackageManagerCore *>();
    // The installer object is needed only to look up stored qmake output; without a key argument
    // the operation works without it.
    if (hasOutputKey && !core) {
        setError(UserDefinedError, tr("Needed installer object in \"%1\" operation is empty.").arg(name()));
        return false;
    }
    const QString type = args.value(0);
    if (!type.contains(QLatin1String("linux"), Qt::CaseInsensitive)
        && !type.contains(QLatin1String("windows"), Qt::CaseInsensitive)
        && !type.contains(QLatin1String("mac"), Qt::CaseInsensitive)) {
        setError(InvalidArguments, tr("First argument should be 'linux', 'mac' or 'windows'. No other type is "
            "supported at this time."));
        return false;
    }
    if (hasOutputKey && core->value(outputKey).isEmpty()) {
        setError(UserDefinedError, tr("Could not find the needed QmakeOutputInstallerKey(%1) value on the installer "
            "object. The ConsumeOutput operation on the valid qmake needs to be called first.").arg(outputKey));
        return false;
    }

    // This native spelling is what goes into the binaries. The text files get a version with
    // forward slashes, made further down.
    const QString newDirectoryText = QDir::toNativeSeparators(args.value(1));
    const QByteArray newDirectory = newDirectoryText.toUtf8();
    const QString qmakePath = QString::fromUtf8(newDirectory) + QLatin1String("/bin/qmake")
        + Platform::executableSuffix();
    const QString bugTracker = QStringLiteral(ORLO_BUG_TRACKER_URL);

    QmakeValues qmakeValues;
    // Output stored earlier under the key replaces running qmake; in that case the qmake path
    // serves only for messages.
    if (hasOutputKey) {
        qmakeValues = parseQmakeQuery(core->value(outputKey).toLatin1());
    } else if (!QFileInfo::exists(qmakePath)) {
        setError(UserDefinedError, tr("QMake from the current Qt version \n(%1)is not existing. Please file a "
            "bugreport with this dialog at %2.").arg(QDir::toNativeSeparators(qmakePath), bugTracker));
        return false;
    } else {
        QByteArray output;
        qmakeValues = queryQmake(qmakePath, &output);
        // No values means that qmake could not be run or that its answer held nothing usable. The
        // buffer carries the output or the reasons, so the message can show either.
        if (qmakeValues.isEmpty()) {
            setError(UserDefinedError, tr("The output of \n%1 -query\nis not parseable. Please file a bugreport "
                "with this dialog %2.\noutput: \"%3\"")
                .arg(QDir::toNativeSeparators(qmakePath), bugTracker, QString::fromUtf8(output)));
            return false;
        }
    }

    // Without the old directory the text files could not be patched: fail
    // before anything is written rather than leave a half-patched Qt.
    const QByteArray oldDirectory = qmakeValues.value(QStringLiteral("QT_INSTALL_PREFIX"));
    if (oldDirectory.isEmpty()) {
        setError(UserDefinedError, tr("The installer was not able to get the unpatched path from \n%1.(maybe it is "
            "broken or removed)\nIt tried to patch the Qt binaries, but all other files in Qt are unpatched.\nThis "
            "could result in a broken Qt version.\nSometimes it helps to restart the installer with a switched off "
            "antivirus software.").arg(QDir::toNativeSeparators(qmakePath)));
        return false;
    }

    // The longest path written counts, its suffix such as "/translations" included.
    const ReplaceTable binaryTable = binaryReplaceTable(newDirectory, qmakeValues);
    for (const auto &entry : binaryTable) {
        // Only the path counts, not the field name before it. For "key=/opt/qt" indexOf gives 3,
        // the name takes 4 bytes and the path 7. Without "=" indexOf gives -1, the name length is
        // 0 and the whole entry counts.
        const int fieldNameLength = entry.second.indexOf('=') + 1;
        if (entry.second.size() - fieldNameLength > MaximumPathLength) {
            setError(UserDefinedError, tr("Qt patch error: new Qt dir(%1)\nneeds to be less than 255 characters.")
                .arg(newDirectoryText));
            return false;
        }
    }

    const QString listName = patchListName(type, args.value(2).toLower());
    QFile listFile(listName);
    if (!listFile.open(QIODevice::ReadOnly)) {
        setError(UserDefinedError, tr("Qt patch error: Can not open %1.(%2)").arg(listName, listFile.errorString()));
        return false;
    }
    PatchList list;
    bool textPart = false;
    QTextStream listStream(&listFile);
    while (!listStream.atEnd()) {
        const QString entry = listStream.readLine().trimmed();
        if (entry.isEmpty())
            continue;
        // The marker switches to the text part for good; a further one changes nothing.
        if (entry.startsWith(QLatin1String("%%"))) {
            textPart = true;
            continue;
        }
        if (!textPart) {
            list.binaries << entry;
            continue;
        }
        if (entry.startsWith(QLatin1String("*."), Qt::CaseInsensitive))
            list.patterns << entry;
        list.textFiles << entry;
    }

    QString prefix = QFile::decodeName(newDirectory);
    // List entries are appended directly to the prefix, so it has to end with a slash.
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');

    // Every binary is opened, read and patched in memory first: one that
    // cannot be opened or whose field is too small for its new path stops
    // the operation before any file has changed.
    struct Binary {
        std::unique_ptr<QFile> file;
        QByteArray content;
    };
    // The files stay open from the check to the write, so the second loop needs no further open
    // that could fail. Each unique_ptr closes its file on an early return.
    std::vector<Binary> binaries;
    PatchTargets binaryTargets(prefix);
    for (const QString &entry : qAsConst(list.binaries)) {
        const QString fileName = binaryTargets.take(prefix + entry);
        if (fileName.isEmpty())
            continue;
        Binary binary;
        binary.file.reset(new QFile(fileName));
        if (!openForPatching(binary.file.get())) {
            setError(UserDefinedError, tr("Qt patch error: Can not open %1.(%2)")
                .arg(fileName, binary.file->errorString()));
            return false;
        }
        // The original is kept for the comparison below: a binary in which no search bytes occur
        // is not queued and so never rewritten.
        const QByteArray original = binary.file->readAll();
        binary.content = original;
        QByteArray misfit;
        if (!patchBinary(&binary.content, binaryTable, &misfit)) {
            // The search bytes are cut after "=" so that the message names the field without the
            // old path.
            setError(UserDefinedError, tr("Qt patch error: the new Qt dir(%1) does not fit into the field %2 "
                "of %3.").arg(newDirectoryText, QString::fromUtf8(misfit.left(misfit.indexOf('=') + 1)), fileName));
            return false;
        }
        if (binary.content != original)
            binaries.push_back(std::move(binary));
    }
    for (Binary &binary : binaries) {
        // Reading left the position at the end, so without seek(0) the content would be appended.
        // The file is not truncated either, which relies on the patched content being as long as
        // the original.
        if (!binary.file->seek(0) || binary.file->write(binary.content) != binary.content.size()
            || !binary.file->flush()) {
            setError(UserDefinedError, tr("Qt patch error: Can not write %1.(%2)")
                .arg(binary.file->fileName(), binary.file->errorString()));
            return false;
        }
        binary.file->close();
    }

    // textReplaceTable() builds its escaped form from forward slashes, so a native D:\New must
    // become D:/New first.
    QByteArray forwardNewDirectory = newDirectory;
    forwardNewDirectory.replace('\\', '/');
    const ReplaceTable textTable = textReplaceTable(oldDirectory, forwardNewDirectory);
    PatchTargets textTargets(prefix);
    QStringList textFiles;
    // An empty filter list makes QDirIterator return every file, so the tree must not be walked
    // when the list has no patterns.
    if (!list.patterns.isEmpty())
        textFiles = getDirContent(prefix, list.patterns);
    for (const QString &entry : qAsConst(list.textFiles))
        textFiles << prefix + entry;
    for (const QString &path : qAsConst(textFiles)) {
        const QString fileName = textTargets.take(path);
        if (!fileName.isEmpty())
            replaceInTextFile(fileName, textTable);
    }
    return true;
}

} // namespace Vireo
