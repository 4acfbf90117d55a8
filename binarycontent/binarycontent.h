#ifndef VIREO_BINARYCONTENT_H
#define VIREO_BINARYCONTENT_H

#include "binaryformat.h"
#include "binarylayout.h"
#include "componentindex.h"

#include <QList>
#include <QSharedDataPointer>
#include <QSharedPointer>

class QFile;

namespace WrenUpdater {
class UpdateOperation;
}

namespace Vireo {

class BinaryContentPrivate;

// The binary content of an installer, or of a maintenance tool's data file:
// its marker, resource bundles (mounted under ":/metadata"), performed
// operations and component index. Read once at start-up.
class BinaryContent
{
public:
    BinaryContent();
    BinaryContent(const BinaryContent &other);
    BinaryContent &operator=(const BinaryContent &other);
    ~BinaryContent();

    static qint64 findMagicCookie(QFile *file, qint64 magicCookie);
    static BinaryLayout readBinaryLayout(QIODevice *file, qint64 cookiePosition);
    static VireoCreator::ComponentIndex readComponentIndex(const QSharedPointer<QFile> &file,
        const BinaryLayout &layout);
    static void readBinaryData(BinaryContent &content, const QSharedPointer<QFile> &file, const BinaryLayout &layout);
    static BinaryContent readFromBinary(const QString &path);
    static BinaryContent readAndRegister(const QString &path);
    static BinaryContent readAndRegister();

    // Where a maintenance tool keeps its content: beside it, named after the
    // tool's base name up to the first dot.
    static QString dataFileName(const QString &executablePath);

    qint64 magicMarker() const;
    QList<WrenUpdater::UpdateOperation *> performedOperations() const;
    VireoCreator::ComponentIndex componentIndex() const;

    int registerEmbeddedResources();
    int registerPerformedOperations();
    void registerDefaultResource(const QString &path);

private:
    QSharedDataPointer<BinaryContentPrivate> d;
};

} // namespace Vireo

#endif // VIREO_BINARYCONTENT_H
