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

class BinaryContentPrivate : public QSharedData
{
public:
    BinaryContentPrivate() = default;
    BinaryContentPrivate(const BinaryContentPrivate &other) = default;
    ~BinaryContentPrivate();

    BinaryContentPrivate &operator=(const BinaryContentPrivate &) = delete;

    // Forgets what a failed read left behind, so nothing half-read is used.
    void clearReadData();

    qint64 magicMarker = 0;
    QSharedPointer<QFile> binaryFile;
    QSharedPointer<QFile> dataFile;
    QList<WrenUpdater::UpdateOperation *> performedOperations;
    QList<QPair<QString, QString>> operationRecords;
    QVector<QByteArray> resourceBuffers;
    QVector<Range> metadataSegments;
    VireoCreator::ComponentIndex componentIndex;
    VireoCreator::BinaryFormatEngineHandler engineHandler;
};

} // namespace Vireo

#endif // VIREO_BINARYCONTENT_P_H
