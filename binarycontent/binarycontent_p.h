#ifndef VIREO_BINARYCONTENT_P_H
#define VIREO_BINARYCONTENT_P_H

#include "binaryformatenginehandler.h"
#include "componentindex.h"
#include "range.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QSharedData>
#include <QSharedPointer>
#include <QVector>

namespace WrenUpdater {
class UpdateOperation;
}

namespace Vireo {

// The bundles a content has mounted under ":/metadata". The mount belongs to
// the process, so every copy of the content shares it and the last one
// unmounts the bundles.
class MountedResources
{
public:
    MountedResources() = default;
    ~MountedResources();
    Q_DISABLE_COPY(MountedResources)

    QVector<QByteArray> buffers;
};

class BinaryContentPrivate : public QSharedData
{
public:
    BinaryContentPrivate() = default;
    BinaryContentPrivate(const BinaryContentPrivate &other) = default;
    ~BinaryContentPrivate() = default;

    BinaryContentPrivate &operator=(const BinaryContentPrivate &) = delete;

    // Forgets what a failed read left behind, so nothing half-read is used.
    void clearReadData();

    qint64 magicMarker = 0;
    QSharedPointer<QFile> binaryFile;
    QSharedPointer<QFile> dataFile;
    QList<WrenUpdater::UpdateOperation *> performedOperations;
    QList<QPair<QString, QString>> operationRecords;
    QSharedPointer<MountedResources> resources = QSharedPointer<MountedResources>::create();
    QVector<Range> metadataSegments;
    VireoCreator::ComponentIndex componentIndex;
    VireoCreator::BinaryFormatEngineHandler engineHandler;
};

} // namespace Vireo

#endif // VIREO_BINARYCONTENT_P_H
