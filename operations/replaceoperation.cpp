#include "replaceoperation.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QTextStream>

namespace Vireo {

namespace {

// A FIFO or a device would block the read or never end.
bool isRegularFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

// The stream reads such a mark but writes none of its own accord.
bool startsWithByteOrderMark(QFile *file)
{
    return QTextCodec::codecForUtfText(file->peek(4), nullptr) != nullptr;
}

// Writes the text back through the stream that read it, so in the encoding
// the file had; false when not all of it reached the file.
bool writeBack(QFile *file, QTextStream *stream, const QString &text, QIODevice::OpenMode mode, bool byteOrderMark)
{
    if (!file->open(mode))
        return false;
    stream->resetStatus();
    stream->setGenerateByteOrderMark(byteOrderMark);
    *stream << text;
    stream->flush();
    const bool written = stream->status() == QTextStream::Ok && file->flush();
    file->close();
    return written;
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
    const QString fileName = args.at(0);
    QFile file(fileName);
    if (!isRegularFile(fileName) || !file.open(QIODevice::ReadOnly)) {
        setError(UserDefinedError, tr("Failed to open %1 for reading").arg(fileName));
        return false;
    }
    const bool byteOrderMark = startsWithByteOrderMark(&file);
    QTextStream stream(&file);
    QString text = stream.readAll();
    file.close();

    text.replace(args.at(1), args.at(2), Qt::CaseSensitive);
    if (!writeBack(&file, &stream, text, QIODevice::WriteOnly | QIODevice::Truncate, byteOrderMark)) {
        setError(UserDefinedError, tr("Failed to open %1 for writing").arg(fileName));
        return false;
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
    const QString fileName = args.at(0);
    const QString search = args.at(1);
    const QString replacement = args.at(2);
    QFile file(fileName);
    if (!isRegularFile(fileName) || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        setError(UserDefinedError, tr("Failed to open '%1' for reading.").arg(fileName));
        return false;
    }
    const bool byteOrderMark = startsWithByteOrderMark(&file);
    QTextStream stream(&file);
    QString result;
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        result += line.trimmed().startsWith(search) ? replacement : line;
        result += QLatin1Char('\n');
    }
    file.close();

    if (!writeBack(&file, &stream, result, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text,
            byteOrderMark)) {
        setError(UserDefinedError, tr("Failed to open '%1' for writing.").arg(fileName));
        return false;
    }
    return true;
}

} // namespace Vireo
