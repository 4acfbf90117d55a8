/*
 * Replaces the directories that qmake reports with a new one, in binaries and in text files.
 * queryQmake runs the program and has parseQmakeQuery turn the output into values, from which
 * binaryReplaceTable builds pairs of old and new text. patchBinary applies such pairs through
 * replaceInBinary, which never changes the length of the content, whereas replaceInText lets it
 * grow or shrink. replaceInBinaryFile needs a file already open for reading and writing, the state
 * openForPatching leaves it in; replaceInTextFile opens and closes its file itself.
 */
#include "pathpatcher.h"

#include "processutils.h"

#include <QByteArrayMatcher>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

namespace Vireo {
namespace PathPatcher {

namespace {

constexpr int QueryAttempts = 3;
// Limits the wait for the query and, separately, the wait after a kill.
constexpr int QueryTimeoutMs = 10000;
constexpr int PauseMs = 500;
// With 500 ms between tries, a file that cannot be opened is given up after about 30 seconds.
constexpr int OpenRetries = 60;

// One row of the table below: key looks up the old directory, and the other members say how the
// new text is put together.
struct BinaryEntry
{
    const char *key;
    const char *field;  // the field's name and "="
    const char *suffix; // what follows the new directory
    bool separator;     // whether a separator comes between them
};

const BinaryEntry BinaryEntries[] = {
    { "QT_INSTALL_PREFIX", "qt_prfxpath=", "", false },
    { "QT_INSTALL_ARCHDATA", "qt_adatpath=", "", false },
    { "QT_INSTALL_DOCS", "qt_docspath=", "doc", true },
    { "QT_INSTALL_HEADERS", "qt_hdrspath=", "include", true },
    { "QT_INSTALL_LIBS", "qt_libspath=", "lib", true },
    { "QT_INSTALL_LIBEXECS", "qt_lbexpath=", "libexec", true },
    { "QT_INSTALL_BINS", "qt_binspath=", "bin", true },
    { "QT_INSTALL_PLUGINS", "qt_plugpath=", "plugins", true },
    { "QT_INSTALL_IMPORTS", "qt_impspath=", "imports", true },
    { "QT_INSTALL_QML", "qt_qml2path=", "qml", true },
    { "QT_INSTALL_DATA", "qt_datapath=", "", true },
    { "QT_INSTALL_TRANSLATIONS", "qt_trnspath=", "translations", true },
    { "QT_INSTALL_EXAMPLES", "qt_xmplpath=", "examples", true },
    { "QT_INSTALL_DEMOS", "qt_demopath=", "demos", true },
    { "QT_INSTALL_TESTS", "qt_tstspath=", "tests", true },
    { "QT_HOST_PREFIX", "qt_hpfxpath=", "", false },
    { "QT_HOST_BINS", "qt_hbinpath=", "bin", true },
    { "QT_HOST_DATA", "qt_hdatpath=", "", false },
    { "QT_HOST_LIBS", "qt_hlibpath=", "lib", true },
};

char nativeSeparator()
{
    const QChar separator = QDir::separator();
    return separator.unicode() < 256 ? char(separator.unicode()) : '\0';
}

} // namespace

QmakeValues parseQmakeQuery(const QByteArray &output)
{
    QmakeValues values;
    QTextStream stream(output, QIODevice::ReadOnly);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        // Splits at the first colon only, so "QT_INSTALL_PREFIX:C:/Qt" keeps "C:/Qt" as its value.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString value = line.mid(colon + 1);
        // qmake prints this for a property it does not know; it must not pass for a directory.
        if (value == QLatin1String("**Unknown**"))
            continue;
        values.insert(line.left(colon), value.toUtf8());
    }
    return values;
}

QmakeValues queryQmake(const QString &qmakePath, QByteArray *output)
{
    QmakeValues values;
    // Only a round without values counts as an attempt and leads to another. A missing or
    // non-executable file and a crash end the query at once with no values.
    for (int emptyAttempts = 0; values.isEmpty() && emptyAttempts < QueryAttempts;) {
        const QFileInfo qmake(qmakePath);
        if (!qmake.exists()) {
            output->append(QString::fromLatin1("%1 is not existing").arg(qmakePath).toUtf8());
            return values;
        }
        if (!qmake.isFile() || !qmake.isExecutable()) {
            output->append(QString::fromLatin1("%1 is not executable").arg(qmakePath).toUtf8());
            return values;
        }
        const QStringList arguments(QStringLiteral("-query"));
        QProcess process;
        process.start(qmake.absoluteFilePath(), arguments, QIODevice::ReadOnly);
        if (process.waitForFinished(QueryTimeoutMs)) {
            const QByteArray standardOutput = process.readAllStandardOutput();
            // Appended, not assigned: the caller gets the output of all finished rounds, or the
            // reason why qmake could not be run.
            output->append(standardOutput);
            if (process.exitStatus() == QProcess::CrashExit) {
                qWarning().noquote() << qmake.absoluteFilePath() << arguments << "crashed with exit code"
                    << process.exitCode() << "standard output: "
                    << QLatin1Char('"') + QString::fromLocal8Bit(standardOutput) + QLatin1Char('"') << "error output: "
                    << QLatin1Char('"') + QString::fromLocal8Bit(process.readAllStandardError()) + QLatin1Char('"');
                return QmakeValues();
            }
            values = parseQmakeQuery(standardOutput);
        }
        if (values.isEmpty()) {
            ++emptyAttempts;
            sleepProcessingEvents(PauseMs);
        }
        // Still running after the timeout and the pause. It must end here, because the QProcess
        // object goes out of scope with this round.
        if (process.state() != QProcess::NotRunning) {
            qDebug() << "qmake process is still running, need to kill it.";
            process.kill();
            process.waitForFinished(QueryTimeoutMs);
        }
    }
    if (values.isEmpty())
        qDebug() << "Cannot get any query output from qmake.";
    return values;
}

ReplaceTable binaryReplaceTable(const QByteArray &newDirectory, const QmakeValues &values)
{
    const char separator = nativeSeparator();
    ReplaceTable table;
    // With "/new" as the directory and "/old/doc" reported, the docs row pairs
    // "qt_docspath=/old/doc" with "qt_docspath=/new/doc". A row with a separator but no suffix
    // ends in the separator: "qt_datapath=/new/".
    for (const BinaryEntry &entry : BinaryEntries) {
        const QByteArray field(entry.field);
        QByteArray replacement = field + newDirectory;
        if (entry.separator)
            replacement += separator;
        replacement += entry.suffix;
        table.append(qMakePair(field + values.value(QLatin1String(entry.key)), replacement));
    }
    return table;
}

bool openForPatching(QFile *file)
{
    if (file->isOpen()) {
        qDebug().noquote() << QString::fromLatin1("qpatch: error: File '%1 is open, so it can not open it again.")
            .arg(file->fileName());
        return false;
    }
    // The first open comes before any pause; the retries give another process time to release the
    // file.
    for (int retries = 0; !file->open(QIODevice::ReadWrite) && retries < OpenRetries; ++retries)
        sleepProcessingEvents(PauseMs);
    return file->isOpen() && file->openMode() == QIODevice::ReadWrite;
}

// Overwrites each string that begins with search, up to its end and not just the matched part. All
// changes go to a copy, so when one replacement does not fit, content stays as it was. An empty
// search changes nothing and succeeds.
bool replaceInBinary(QByteArray *content, const QByteArray &search, const QByteArray &replacement)
{
    if (search.isEmpty())
        return true;
    QByteArray patched = *content;
    const QByteArrayMatcher matcher(search);
    const int size = content->size();
    // The search runs over the untouched content, so text just written is never matched again. The
    // offsets hold for both arrays because the length stays the same.
    int position = matcher.indexIn(*content, 0);
    while (position >= 0) {
        // The string runs to its NUL; the field also holds the NULs that pad it.
        int stringEnd = content->indexOf('\0', position + search.size());
        // Without a NUL the string reaches to the end of the content.
        if (stringEnd < 0)
            stringEnd = size;
        int fieldEnd = stringEnd;
        while (fieldEnd < size && content->at(fieldEnd) == '\0')
            ++fieldEnd;
        const int room = fieldEnd - position;
        // One NUL must remain to end the string, hence the strict comparison: a string of 20 bytes
        // with 5 NULs behind it has room for 25, so a replacement may have 24. A string that ran
        // to the end of the content had no NUL and may fill the room completely.
        const bool fits = stringEnd == size ? replacement.size() <= room : replacement.size() < room;
        if (!fits)
            return false;
        // Covers the longer of the old and new strings. When "qt_prfxpath=/opt/old" (20 bytes)
        // becomes "qt_prfxpath=/new" (16), the last 4 bytes are set to NUL so that no tail of the
        // old path remains.
        const int written = qMax(replacement.size(), stringEnd - position);
        patched.replace(position, replacement.size(), replacement);
        for (int i = position + replacement.size(); i < position + written; ++i)
            patched[i] = '\0';
        position = matcher.indexIn(*content, position + written);
    }
    *content = patched;
    return true;
}

// Applies all pairs or none: they work on a copy that replaces content only at the end. On failure
// misfit, which may be null, receives the old text of the pair that did not fit.
bool patchBinary(QByteArray *content, const ReplaceTable &table, QByteArray *misfit)
{
    QByteArray patched = *content;
    for (const auto &entry : table) {
        if (!replaceInBinary(&patched, entry.first, entry.second)) {
            if (misfit)
                *misfit = entry.first;
            return false;
        }
    }
    *content = patched;
    return true;
}

bool replaceInBinaryFile(QFile *file, const QByteArray &search, const QByteArray &replacement)
{
    if (!file->isOpen() || file->openMode() != QIODevice::ReadWrite) {
        qDebug() << "qpatch: warning: This function needs an open device for writing.";
        return false;
    }
    file->seek(0);
    QByteArray content = file->readAll();
    // Back to the start, so the write covers the bytes just read; as the length is unchanged,
    // nothing has to be cut off.
    file->seek(0);
    const QByteArray original = content;
    if (!replaceInBinary(&content, search, replacement))
        return false;
    // Content without a match is not written back, and the call still succeeds.
    if (content != original && (file->write(content) != content.size() || !file->flush()))
        return false;
    file->seek(0);
    return true;
}

QByteArray replaceInText(const QByteArray &content, const ReplaceTable &table)
{
    QByteArray result;
    result.reserve(content.size());
    int position = 0;
    int copied = 0;
    while (position < content.size()) {
        bool replaced = false;
        // The first matching pair wins, so a search text must come before any shorter one that is
        // its prefix. Inserted text is not searched again: with /old to /new and /new to /x,
        // "/old" becomes "/new".
        for (const auto &entry : table) {
            const QByteArray &search = entry.first;
            // An empty search would match without moving position, and the loop would never end.
            if (!search.isEmpty() && content.size() - position >= search.size()
                && memcmp(content.constData() + position, search.constData(), size_t(search.size())) == 0) {
                // copied marks how far the input has been taken over; the unchanged stretch before
                // the match goes in first.
                result.append(content.constData() + copied, position - copied);
                result.append(entry.second);
                position += search.size();
                copied = position;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            ++position;
    }
    result.append(content.constData() + copied, content.size() - copied);
    return result;
}

bool replaceInTextFile(const QString &fileName, const ReplaceTable &table)
{
    QFile file(fileName);
    // A FIFO would never end the read.
    const QFileInfo info(fileName);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        const QString reason = info.isFile() ? file.errorString()
            : info.exists() ? QStringLiteral("no regular file") : QStringLiteral("no such file");
        qDebug().noquote() << QString::fromLatin1("qpatch: warning: Open the file '%1' stopped: %2").arg(fileName, reason);
        return false;
    }
    // The whole text must be in memory before the file is reopened, since that empties it.
    const QByteArray content = file.readAll();
    file.close();
    const QByteArray patched = replaceInText(content, table);
    // Truncated because the new text may be shorter than the old.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug().noquote() << QString::fromLatin1("qpatch: error: file '%1' not writable").arg(fileName);
        return false;
    }
    if (file.write(patched) != patched.size() || !file.flush()) {
        qDebug().noquote() << QString::fromLatin1("qpatch: error: file '%1' not writable").arg(fileName);
        return false;
    }
    return true;
}

} // namespace PathPatcher
} // namespace Vireo
