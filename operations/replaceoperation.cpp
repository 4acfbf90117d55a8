#include "replaceoperation.h"

#include "fileoperationsupport.h"
#include "wrensavefile.h"

#include <QByteArrayMatcher>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Vireo {

namespace {

const qint64 ChunkSize = 1024 * 1024;

// How the texts of the arguments are written in the file: UTF-8 bytes, or,
// after a UTF-16 or UTF-32 byte order mark, units of that encoding. Matches
// only count at whole units, so a match never starts inside a character.
class TextUnits
{
public:
    static TextUnits ofFileStart(const QByteArray &start)
    {
        if (start.startsWith(QByteArray("\xff\xfe\x00\x00", 4)))
            return TextUnits(4, false, 4);
        if (start.startsWith(QByteArray("\x00\x00\xfe\xff", 4)))
            return TextUnits(4, true, 4);
        if (start.startsWith("\xff\xfe"))
            return TextUnits(2, false, 2);
        if (start.startsWith("\xfe\xff"))
            return TextUnits(2, true, 2);
        if (start.startsWith("\xef\xbb\xbf"))
            return TextUnits(1, false, 3);
        return TextUnits(1, false, 0);
    }

    int size() const { return m_size; }
    // The mark is no part of the first line: it is copied as it is.
    int byteOrderMarkSize() const { return m_byteOrderMarkSize; }

    QByteArray encode(const QString &text) const
    {
        if (m_size == 1)
            return text.toUtf8();
        QByteArray bytes;
        if (m_size == 2) {
            for (const QChar c : text)
                append(&bytes, c.unicode());
        } else {
            for (const uint c : text.toUcs4())
                append(&bytes, c);
        }
        return bytes;
    }

    // The code point of the unit at `at`, for the blanks a line is trimmed of.
    uint unitAt(const QByteArray &bytes, int at) const
    {
        uint value = 0;
        for (int i = 0; i < m_size; ++i) {
            const uint byte = uchar(bytes.at(at + (m_bigEndian ? i : m_size - 1 - i)));
            value = (value << 8) | byte;
        }
        return value;
    }

    bool isBlankAt(const QByteArray &bytes, int at) const
    {
        const uint c = unitAt(bytes, at);
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    // The first match at or after `from` that starts on a whole unit, or -1.
    int indexIn(const QByteArrayMatcher &matcher, const QByteArray &bytes, int from) const
    {
        for (int at = matcher.indexIn(bytes, from); at >= 0; at = matcher.indexIn(bytes, at + 1)) {
            if (at % m_size == 0)
                return at;
        }
        return -1;
    }

private:
    TextUnits(int size, bool bigEndian, int byteOrderMarkSize)
        : m_size(size)
        , m_bigEndian(bigEndian)
        , m_byteOrderMarkSize(byteOrderMarkSize)
    {
    }

    void append(QByteArray *bytes, uint value) const
    {
        for (int i = 0; i < m_size; ++i) {
            const int shift = 8 * (m_bigEndian ? m_size - 1 - i : i);
            bytes->append(char((value >> shift) & 0xff));
        }
    }

    int m_size;
    bool m_bigEndian;
    int m_byteOrderMarkSize;
};

// Rewrites a file through a save file beside it: a kill at any moment leaves
// the old file or the new one whole. A path that is a link edits the file it
// points to and keeps the link; the file keeps its permissions. An edit that
// changes nothing leaves the file untouched.
class FileRewrite
{
public:
    explicit FileRewrite(const QString &path)
        : m_fileName(WrenUpdater::editedFile(path))
        , m_source(m_fileName)
        , m_target(m_fileName)
    {
    }

    // A FIFO or a device would block the read or never end.
    bool openSource()
    {
        return QFileInfo(m_fileName).isFile() && m_source.open(QIODevice::ReadOnly);
    }

    bool openTarget()
    {
        const QFileInfo info(m_fileName);
        if (!info.isWritable())
            return false;
        m_target.setPermissions(info.permissions());
        return m_target.open(QIODevice::WriteOnly);
    }

    QFile &source() { return m_source; }

    bool write(const char *bytes, qint64 size)
    {
        return size == 0 || m_target.write(bytes, size) == size;
    }

    bool finish(bool changed)
    {
        m_source.close();
        if (!changed) {
            m_target.close();
            return true;
        }
        return m_target.commit(WrenSaveFile::ReplaceTarget);
    }

private:
    QString m_fileName;
    QFile m_source;
    WrenSaveFile m_target;
};

bool readMore(QFile *file, QByteArray *buffer, bool *atEnd)
{
    const QByteArray chunk = file->read(ChunkSize);
    if (chunk.isEmpty() && file->error() != QFileDevice::NoError)
        return false;
    *atEnd = chunk.isEmpty();
    buffer->append(chunk);
    return true;
}

// Streams the file once: memory stays at a chunk and the search text.
bool replaceBytes(FileRewrite *file, const TextUnits &units, const QByteArray &search, const QByteArray &replacement,
    bool *changed)
{
    const QByteArrayMatcher matcher(search);
    QByteArray buffer;
    bool atEnd = false;
    while (!atEnd) {
        if (!readMore(&file->source(), &buffer, &atEnd))
            return false;
        // What may still begin a match that the next chunk completes stays.
        int keep = atEnd ? 0 : qMin(buffer.size(), search.size() - 1);
        keep += (buffer.size() - keep) % units.size();
        const int end = buffer.size() - keep;
        int done = 0;
        for (int at = units.indexIn(matcher, buffer, 0); at >= 0; at = units.indexIn(matcher, buffer, done)) {
            if (at >= end && !atEnd)
                break;
            if (!file->write(buffer.constData() + done, at - done)
                || !file->write(replacement.constData(), replacement.size()))
                return false;
            done = at + search.size();
            *changed = *changed || replacement != search;
        }
        const int flushed = qMax(done, end);
        if (!file->write(buffer.constData() + done, flushed - done))
            return false;
        buffer.remove(0, flushed);
    }
    return file->write(buffer.constData(), buffer.size());
}

// Each line keeps its own ending, "\n" or "\r\n"; a last line without one
// gets the ending of the line before it.
bool replaceLines(FileRewrite *file, const TextUnits &units, const QByteArray &search, const QByteArray &replacement,
    bool *changed)
{
    const QByteArray lineFeed = units.encode(QStringLiteral("\n"));
    const QByteArray carriageReturn = units.encode(QStringLiteral("\r"));
    const QByteArrayMatcher lineEnd(lineFeed);
    const int unit = units.size();
    QByteArray ending = lineFeed;
    QByteArray buffer;
    bool atEnd = false;
    int start = 0; // of the current line in the buffer
    int scanned = 0;
    while (!atEnd || start < buffer.size()) {
        const int at = units.indexIn(lineEnd, buffer, scanned);
        if (at < 0 && !atEnd) {
            buffer.remove(0, start);
            start = 0;
            scanned = buffer.size() - buffer.size() % unit;
            if (!readMore(&file->source(), &buffer, &atEnd))
                return false;
            continue;
        }
        int lineEnds = at < 0 ? buffer.size() : at;
        const int next = at < 0 ? buffer.size() : at + unit;
        if (at >= 0) {
            ending = lineFeed;
            if (lineEnds - start >= unit
                && std::equal(carriageReturn.cbegin(), carriageReturn.cend(), buffer.cbegin() + lineEnds - unit)) {
                lineEnds -= unit;
                ending = carriageReturn + lineFeed;
            }
        } else {
            *changed = true;
        }

        int first = start;
        int last = lineEnds;
        while (first < last && units.isBlankAt(buffer, first))
            first += unit;
        while (last > first && units.isBlankAt(buffer, last - unit))
            last -= unit;
        const bool matches = last - first >= search.size()
            && std::equal(search.cbegin(), search.cend(), buffer.cbegin() + first);
        const int lineLength = lineEnds - start;
        if (matches) {
            *changed = *changed || replacement.size() != lineLength
                || !std::equal(replacement.cbegin(), replacement.cend(), buffer.cbegin() + start);
            if (!file->write(replacement.constData(), replacement.size()))
                return false;
        } else if (!file->write(buffer.constData() + start, lineLength)) {
            return false;
        }
        if (!file->write(ending.constData(), ending.size()))
            return false;
        start = next;
        scanned = next;
    }
    return true;
}

using Edit = bool (*)(FileRewrite *, const TextUnits &, const QByteArray &, const QByteArray &, bool *);

enum class Failure { None, Reading, Writing };

Failure rewrite(const QStringList &args, Edit edit)
{
    FileRewrite file(args.at(0));
    if (!file.openSource())
        return Failure::Reading;
    const TextUnits units = TextUnits::ofFileStart(file.source().peek(4));
    if (!file.openTarget())
        return Failure::Writing;
    const QByteArray mark = file.source().read(units.byteOrderMarkSize());
    if (!file.write(mark.constData(), mark.size()))
        return Failure::Writing;
    bool changed = false;
    if (!edit(&file, units, units.encode(args.at(1)), units.encode(args.at(2)), &changed))
        return file.source().error() != QFileDevice::NoError ? Failure::Reading : Failure::Writing;
    return file.finish(changed) ? Failure::None : Failure::Writing;
}

} // namespace

ReplaceOperation::ReplaceOperation()
{
    setName(QStringLiteral("Replace"));
}

bool ReplaceOperation::performOperation()
{
    const QStringList args = arguments();
    if (args.count() != 3) {
        setInvalidArgumentsError(tr("exactly 3"));
        return false;
    }
    // An empty text occurs nowhere: nothing to replace.
    if (args.at(1).isEmpty()) {
        FileRewrite file(args.at(0));
        if (!file.openSource()) {
            setError(UserDefinedError, tr("Failed to open %1 for reading").arg(args.at(0)));
            return false;
        }
        return true;
    }
    switch (rewrite(args, replaceBytes)) {
    case Failure::Reading:
        setError(UserDefinedError, tr("Failed to open %1 for reading").arg(args.at(0)));
        return false;
    case Failure::Writing:
        setError(UserDefinedError, tr("Failed to open %1 for writing").arg(args.at(0)));
        return false;
    case Failure::None:
        break;
    }
    return true;
}

LineReplaceOperation::LineReplaceOperation()
{
    setName(QStringLiteral("LineReplace"));
}

bool LineReplaceOperation::performOperation()
{
    const QStringList args = arguments();
    if (args.count() != 3) {
        setInvalidArgumentsError(tr("exactly 3"));
        return false;
    }
    switch (rewrite(args, replaceLines)) {
    case Failure::Reading:
        setError(UserDefinedError, tr("Failed to open '%1' for reading.").arg(args.at(0)));
        return false;
    case Failure::Writing:
        setError(UserDefinedError, tr("Failed to open '%1' for writing.").arg(args.at(0)));
        return false;
    case Failure::None:
        break;
    }
    return true;
}

} // namespace Vireo
