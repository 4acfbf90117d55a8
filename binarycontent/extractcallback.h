#ifndef LIB7Z_EXTRACTCALLBACK_H
#define LIB7Z_EXTRACTCALLBACK_H

#include <QString>

namespace Lib7z {

// Result codes of the archive facade's callbacks, with their classic values.
enum Result : qint32 {
    ResultOk = 0,
    ResultNotImplemented = static_cast<qint32>(0x80004001u),
    ResultNoInterface = static_cast<qint32>(0x80004002u),
    ResultAbort = static_cast<qint32>(0x80004004u),
    ResultFail = static_cast<qint32>(0x80004005u),
    ResultInvalidFunction = static_cast<qint32>(0x80030001u),
    ResultOutOfMemory = static_cast<qint32>(0x8007000Eu),
    ResultInvalidArgument = static_cast<qint32>(0x80070057u)
};

// The base through which a caller follows an extraction: it may refuse a
// file before it is written, hears of every folder and file in turn, and
// stops the extraction by answering progress with a non-zero result.
class ExtractCallback
{
public:
    ExtractCallback() = default;
    virtual ~ExtractCallback();

    virtual bool prepareForFile(const QString &absolutePath);
    virtual void setCurrentFile(const QString &absolutePath);
    virtual qint32 setCompleted(quint64 completed, quint64 total);

    // The name of a folder at the top of the target where the files an
    // extraction replaces are kept until it ends (and its new files are
    // written before they take their names); empty keeps no copies.
    virtual QString backupFolderName();
    // The file at absolutePath now is the archive's; the one it replaced is
    // kept at backupPath.
    virtual void fileReplaced(const QString &absolutePath, const QString &backupPath);

private:
    Q_DISABLE_COPY(ExtractCallback)
};

} // namespace Lib7z

#endif // LIB7Z_EXTRACTCALLBACK_H
