/*
 * Lays out binary content in one forward pass over the device, payload first and the tables that
 * point to it afterwards. Ranges are noted while bundles and archives are written, then stored
 * behind them, so nothing already written has to be patched. Each stored position is relative to
 * where the device stood at the call, which keeps the content readable behind an executable of any
 * length. The device must therefore report a real position, which a sequential one does not.
 */
#include "binarycontentwriter.h"

#include "binaryformat.h"
#include "error.h"
#include "range.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QVector>

namespace Vireo {

namespace {

void writeOrThrow(QIODevice *out, const QByteArray &data)
{
    if (out->write(data) != data.size()) {
        throw Error(QCoreApplication::translate("Vireo::BinaryContent", "Could not write binary content: %1")
                        .arg(out->errorString()));
    }
}

void writeArchive(QIODevice *out, const BinaryContentParts::Archive &archive)
{
    if (archive.file.isEmpty()) {
        writeOrThrow(out, archive.data);
        return;
    }
    QFile file(archive.file);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QCoreApplication::translate("Vireo::BinaryContent", "Could not read %1: %2")
                        .arg(archive.file, file.errorString()));
    }
    // The size is taken once: a file that shrinks meanwhile fails the copy.
    appendData(out, &file, file.size());
}

} // namespace

void writeBinaryContent(QIODevice *out, const BinaryContentParts &parts)
{
    const qint64 dataBlockStart = out->pos();
    auto relativePosition = [&]() { return out->pos() - dataBlockStart; };

    QVector<Range> resourceRanges;
    for (const QByteArray &bundle : parts.resources) {
        const qint64 start = relativePosition();
        writeOrThrow(out, bundle);
        resourceRanges.append(Range::fromStartAndLength(start, bundle.size()));
    }

    // The operations range covers both counts around the entries, so an empty list still takes 16
    // bytes.
    const qint64 operationsStart = relativePosition();
    appendInt64(out, parts.operations.size());
    for (const auto &operation : parts.operations) {
        appendString(out, operation.first);
        appendString(out, operation.second);
    }
    appendInt64(out, parts.operations.size());
    const qint64 operationsLength = relativePosition() - operationsStart;

    QVector<Range> archiveLists;
    for (const BinaryContentParts::Component &component : parts.components) {
        QVector<Range> archiveRanges;
        for (const BinaryContentParts::Archive &archive : component.archives) {
            const qint64 start = relativePosition();
            writeArchive(out, archive);
            // The end is read back from the device because an archive copied from a file has no
            // size in the parts.
            archiveRanges.append(Range::fromStartAndEnd(start, relativePosition()));
        }
        const qint64 listStart = relativePosition();
        appendInt64(out, component.archives.size());
        for (int i = 0; i < component.archives.size(); ++i) {
            appendByteArray(out, component.archives.at(i).name);
            appendInt64Range(out, archiveRanges.at(i));
        }
        // This range spans the list alone, not the archives before it; the index points to the
        // list, and the list to the archives.
        archiveLists.append(Range::fromStartAndEnd(listStart, relativePosition()));
    }

    const qint64 indexStart = relativePosition();
    appendInt64(out, parts.components.size());
    for (int i = 0; i < parts.components.size(); ++i) {
        appendByteArray(out, parts.components.at(i).name);
        appendInt64Range(out, archiveLists.at(i));
    }
    appendInt64(out, parts.components.size());
    // The range is worked out before its own bytes are written, so it takes in both counts of the
    // index but not itself.
    appendInt64Range(out, Range::fromStartAndEnd(indexStart, relativePosition()));

    for (const Range &range : qAsConst(resourceRanges))
        appendInt64Range(out, range);

    // From here on come the six numbers that BinaryTrailerSize stands for; adding or removing one
    // means changing that constant too.
    appendInt64(out, operationsStart);
    appendInt64(out, operationsLength);
    appendInt64(out, resourceRanges.size());
    // Length of the whole block, counting this field, the marker and the cookie still to come:
    // written at position 1000, it holds 1024, which is where the content ends.
    appendInt64(out, relativePosition() + 3 * sizeof(qint64));
    appendInt64(out, parts.magicMarker);
    appendInt64(out, parts.magicCookie);
}

} // namespace Vireo
