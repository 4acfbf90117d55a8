#ifndef WRENUPDATER_UPDATELISTREADER_H
#define WRENUPDATER_UPDATELISTREADER_H

#include <QCoreApplication>
#include <QDomDocument>
#include <QString>

class QIODevice;

namespace WrenUpdater {

// The one reader of a repository's update list, wherever it is read. A list
// comes from a server we do not control, so before it becomes a document it
// must be no larger than the size limit, nest no deeper than the depth limit,
// and its entities must not expand to more than the expansion limit in all.
// The limits are process-wide settings.
class UpdateListReader
{
    Q_DECLARE_TR_FUNCTIONS(WrenUpdater::UpdateListReader)

public:
    static constexpr qint64 DefaultMaximumSize = 64 * 1024 * 1024;
    static constexpr int DefaultMaximumDepth = 256;
    static constexpr qint64 DefaultMaximumEntityExpansion = 1024 * 1024;

    static qint64 maximumSize();
    static void setMaximumSize(qint64 bytes);
    static int maximumDepth();
    static void setMaximumDepth(int depth);
    static qint64 maximumEntityExpansion();
    static void setMaximumEntityExpansion(qint64 characters);

    // False when the list cannot be read or is refused; then errorString()
    // says why, with the line and column where the reader stopped.
    bool read(const QString &fileName);
    bool read(QIODevice *device);

    QDomDocument document() const { return m_document; }
    QString errorString() const { return m_errorString; }
    int errorLine() const { return m_errorLine; }
    int errorColumn() const { return m_errorColumn; }

private:
    bool fail(const QString &text, qint64 line = 0, qint64 column = 0);
    bool parse(const QByteArray &data);
    bool checkEntityExpansion(const QByteArray &data);

    QDomDocument m_document;
    QString m_errorString;
    int m_errorLine = 0;
    int m_errorColumn = 0;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_UPDATELISTREADER_H
