#ifndef VIREO_BINARYLAYOUT_H
#define VIREO_BINARYLAYOUT_H

#include "range.h"

#include <QVector>

namespace Vireo {

// The trailer and resource index of one binary content, as read from disk.
// Maintenance-tool writers use it to find what they copy.
struct BinaryLayout
{
    QVector<Range> metadataResourceSegments; // absolute file positions, reader order

    qint64 operationsStart = 0;
    qint64 operationsEnd = 0;
    qint64 resourceCount = 0;
    qint64 dataBlockSize = 0;
    qint64 magicMarker = 0;
    qint64 magicCookie = 0;

    qint64 indexSize = 0;
    qint64 endOfData = 0;

    qint64 dataBlockStart() const { return endOfData - dataBlockSize; }
};

} // namespace Vireo

#endif // VIREO_BINARYLAYOUT_H
