/*
 * Finds the data appended to an executable, or kept in a .dat file beside it, and brings it into
 * the running process. A backward search for a cookie locates the trailer, whose numbers lead to
 * the operations, the component index and the resource ranges. readFromBinary() only collects
 * these; registerEmbeddedResources() then mounts the bundles, and registerPerformedOperations()
 * creates the operation objects. Qt reads mounted bundles in place, so their buffers are kept in
 * MountedResources until they are unregistered.
 */
#include "binarycontent.h"

#include "binarycontent_p.h"
#include "error.h"
#include "fileutils.h"
#include "regularfile.h"
#include "updateoperationfactory.h"
#include "verbose.h"

#include <QBitArray>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QResource>
#include <QtEndian>

#include <cstring>

namespace Vireo {

namespace {

const QString ResourceRoot = QStringLiteral("/metadata");
// Other bytes may follow the cookie, as long as it lies wholly within the last 1048576 bytes of
// the file.
const qint64 CookieSearchWindow = 1024 * 1024;
const qint64 RangeSize = 2 * sizeof(qint64);

QString tr(const char *text)
{
    return QCoreApplication::translate("BinaryContent", text);
}

void seekOrThrow(QIODevice *device, qint64 position, const QString &message)
{
    // QFile lets a seek go beyond the end, so the range is checked here. The end itself is
    // allowed.
    if (position < 0 || position > device->size() || !device->seek(position))
        throw Error(message);
}

QByteArray readSearchWindow(QFile *file, qint64 start, qint64 size)
{
    if (uchar *mapped = file->map(start, size)) {
        // This constructor copies the bytes, which must happen before the mapping goes away.
        const QByteArray window(reinterpret_cast<const char *>(mapped), int(size));
        file->unmap(mapped);
        return window;
    }

    // Where the file cannot be mapped, the window is read instead, and the position is put back on
    // success and on failure alike, as if it had been mapped.
    const qint64 previous = file->pos();
    QByteArray window(int(size), Qt::Uninitialized);
    try {
        if (!file->seek(start))
            throw Error(tr("Read failed after %1 bytes: %2").arg(0).arg(file->errorString()));
        blockingRead(file, window.data(), size);
    } catch (...) {
        file->seek(previous);
        throw;
    }
    file->seek(previous);
    return window;
}

// Qt mounts a bundle from memory without knowing its size and follows every
// offset in it, so a damaged or crafted bundle would have it read outside the
// buffer. Walk the whole tree first: each node, name and data block must lie
// inside, and each node must belong to one folder only.
bool isWellFormedBundle(const QByteArray &bundle)
{
    const qint64 size = bundle.size();
    const auto *bytes = reinterpret_cast<const uchar *>(bundle.constData());
    // Reads a big-endian number of 2 or 4 bytes if it lies inside the buffer. Sums are formed in
    // 64 bits from fields of at most 32, so they cannot wrap.
    const auto number = [&](qint64 at, int width, qint64 *value) {
        if (at < 0 || at + width > size)
            return false;
        *value = width == 2 ? qFromBigEndian<quint16>(bytes + at) : qFromBigEndian<quint32>(bytes + at);
        return true;
    };
    // Tests a length field, some skipped bytes and the units that follow as one piece. A name of 3
    // characters takes 2 + 4 + 3 * 2 = 12 bytes.
    const auto blockFits = [&](qint64 at, int lengthWidth, qint64 unit, int skipped) {
        qint64 length = 0;
        return number(at, lengthWidth, &length) && at + lengthWidth + skipped + length * unit <= size;
    };

    // An empty name, ".", ".." or a name with a slash makes a folder list
    // itself or its parent: a walk of the tree would never end.
    const auto isUsableName = [&](qint64 at) {
        // Call this only after blockFits() has accepted the name: the results of number() are not
        // looked at here.
        qint64 length = 0;
        number(at, 2, &length);
        if (length == 0)
            return false;
        QString name;
        for (qint64 i = 0; i < length; ++i) {
            qint64 unit = 0;
            number(at + 6 + 2 * i, 2, &unit);
            name.append(QChar(ushort(unit)));
        }
        return name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'));
    };

    qint64 version = 0, tree = 0, data = 0, names = 0;
    if (size < 20 || memcmp(bytes, "qres", 4) != 0 || !number(4, 4, &version) || !number(8, 4, &tree)
        || !number(12, 4, &data) || !number(16, 4, &names) || version < 1 || version > 3) {
        return false;
    }
    // From version 2 on, each node also carries an 8-byte modification time.
    const qint64 nodeSize = version >= 2 ? 22 : 14;
    // The bundle stores no node count, so this is the most that fit behind the tree's start: with
    // 200 bytes, a tree at 20 and version 1, 180 / 14 gives 12.
    const qint64 nodeCount = tree < size ? (size - tree) / nodeSize : 0;
    if (nodeCount == 0 || data >= size || names >= size)
        return false;

    const quint16 DirectoryFlag = 0x02;
    QBitArray seen(static_cast<int>(nodeCount));
    QVector<qint64> pending { 0 };
    seen.setBit(0);
    // An explicit list instead of recursion, so deep nesting cannot exhaust the stack. Every index
    // put on it is below nodeCount, which is why the fixed fields of a node are read without
    // checking the result.
    while (!pending.isEmpty()) {
        const qint64 node = tree + pending.takeLast() * nodeSize;
        qint64 nameOffset = 0, flags = 0;
        number(node, 4, &nameOffset);
        number(node + 4, 2, &flags);
        // The root is exempt because its name plays no part in a path. The order matters: the
        // name's text is read only after its block is known to fit.
        if (node != tree && (!blockFits(names + nameOffset, 2, 2, 4) // length, hash, UTF-16 text
                             || !isUsableName(names + nameOffset)))
            return false;
        if (flags & DirectoryFlag) {
            qint64 count = 0, first = 0;
            number(node + 6, 4, &count);
            number(node + 10, 4, &first);
            // Also keeps the child indexes valid for the bit array.
            if (first + count > nodeCount)
                return false;
            for (qint64 child = first; child < first + count; ++child) {
                // A node met twice, the root included, would be shared between folders or close a
                // loop. Refusing it also limits the walk to nodeCount steps.
                if (seen.testBit(int(child)))
                    return false;
                seen.setBit(int(child));
                pending.append(child);
            }
        } else {
            // For a file, the field that holds the first child in a folder holds the data offset
            // instead; the block there is a 4-byte length and its bytes.
            qint64 dataOffset = 0;
            number(node + 10, 4, &dataOffset);
            if (!blockFits(data + dataOffset, 4, 1, 0))
                return false;
        }
    }
    return true;
}

QByteArray loadResourceSegment(QIODevice *file, const Range &segment)
{
    // An empty segment yields an empty buffer without mounting anything.
    if (segment.length() == 0)
        return QByteArray();
    seekOrThrow(file, segment.start(),
        tr("Could not seek to in-binary resource. (offset: %1, length: %2)")
            .arg(segment.start()).arg(segment.length()));
    const QByteArray buffer = retrieveBytes(file, segment.length());
    // The check has to come first, as registering already makes Qt read the tree.
    if (!isWellFormedBundle(buffer)
        || !QResource::registerResource(reinterpret_cast<const uchar *>(buffer.constData()), ResourceRoot))
        throw Error(tr("Could not register in-binary resource."));
    // The returned array shares the very memory Qt now reads. The caller must keep it, unmodified,
    // until it is unregistered.
    return buffer;
}

bool unregisterResourceBuffer(const QByteArray &buffer)
{
    // An empty bundle was never mounted, so there is nothing to take back.
    return buffer.isEmpty()
        || QResource::unregisterResource(reinterpret_cast<const uchar *>(buffer.constData()), ResourceRoot);
}

void logComponentSummary(const VireoCreator::ComponentIndex &index)
{
    const QVector<VireoCreator::Component> components = index.components();
    qDebug() << "Number of components loaded:" << components.count();
    for (const VireoCreator::Component &component : components) {
        qDebug().noquote() << QString::fromUtf8(component.name()) << "loaded...";
        const auto archives = component.archives();
        if (archives.isEmpty())
            continue;
        QStringList names;
        for (const QSharedPointer<VireoCreator::Archive> &archive : archives) {
            names.append(QStringLiteral("%1 - %2")
                .arg(QString::fromUtf8(archive->name()), humanReadableSize(archive->size())));
        }
        qDebug().noquote() << " -" << archives.count() << "archives:" << names.join(QLatin1String("; "));
    }
}

} // namespace

MountedResources::~MountedResources()
{
    // Runs before the buffers themselves are destroyed, so Qt lets go of the memory while it still
    // exists.
    for (const QByteArray &buffer : qAsConst(buffers))
        unregisterResourceBuffer(buffer);
}

void BinaryContentPrivate::clearReadData()
{
    // Drops what a broken data file may have left behind, so that reading the binary afterwards
    // does not add to half a list of operations.
    magicMarker = 0;
    operationRecords.clear();
    metadataSegments.clear();
    componentIndex = VireoCreator::ComponentIndex();
}

BinaryContent::BinaryContent()
    : d(new BinaryContentPrivate)
{
}

BinaryContent::BinaryContent(const BinaryContent &other) = default;
BinaryContent &BinaryContent::operator=(const BinaryContent &other) = default;
BinaryContent::~BinaryContent() = default;

qint64 BinaryContent::findMagicCookie(QFile *file, qint64 magicCookie)
{
    const qint64 fileSize = file->size();
    const qint64 windowSize = qMin(fileSize, CookieSearchWindow);
    const qint64 windowStart = fileSize - windowSize;

    // A file of fewer than 8 bytes cannot hold a cookie and goes straight to the error.
    if (windowSize >= qint64(sizeof(qint64))) {
        const QByteArray window = readSearchWindow(file, windowStart, windowSize);
        // The cookie is stored in little-endian order, so it is compared as bytes in that order
        // whatever the host uses.
        const qint64 onDisk = qToLittleEndian(magicCookie);
        const char *cookie = reinterpret_cast<const char *>(&onDisk);
        // Searching from the end makes the last match win, since the same bytes may also occur
        // earlier in the file. A window of 100 bytes is tried from 92 down to 0.
        for (qint64 i = windowSize - qint64(sizeof(qint64)); i >= 0; --i) {
            if (memcmp(window.constData() + i, cookie, sizeof(qint64)) == 0)
                return windowStart + i;
        }
    }
    throw Error(tr("No marker found, stopped after %1.").arg(humanReadableSize(windowSize, 2)));
}

BinaryLayout BinaryContent::readBinaryLayout(QIODevice *file, qint64 cookiePosition)
{
    // The cookie is the trailer's last field, so the trailer starts its own size less 8 bytes
    // before the cookie. The fields below must be read in exactly this order.
    seekOrThrow(file, cookiePosition - (BinaryTrailerSize - qint64(sizeof(qint64))),
        tr("Could not seek to binary layout section."));

    BinaryLayout layout;
    layout.operationsStart = retrieveInt64(file);
    layout.operationsEnd = retrieveInt64(file);
    layout.resourceCount = retrieveInt64(file);
    layout.dataBlockSize = retrieveInt64(file);
    layout.magicMarker = retrieveInt64(file);
    layout.magicCookie = retrieveInt64(file);
    layout.indexSize = BinaryTrailerSize;
    // The position right after the cookie; bytes behind it do not matter to the layout.
    layout.endOfData = file->pos();

    qDebug() << "Operations start:" << layout.operationsStart;
    qDebug() << "Operations end:" << layout.operationsEnd;
    qDebug() << "Resource count:" << layout.resourceCount;
    qDebug() << "Data block size:" << layout.dataBlockSize;
    qDebug() << "Magic marker:" << layout.magicMarker;
    qDebug() << "Magic cookie:" << quint64(layout.magicCookie);
    qDebug() << "Index size:" << layout.indexSize;
    qDebug() << "End of data:" << layout.endOfData;

    const qint64 indexStart = layout.endOfData - layout.indexSize;
    // Each range takes 16 bytes, so with 160 bytes before the trailer at most 10 are believed.
    // This bounds the loop below against a damaged count.
    if (layout.resourceCount < 0 || layout.resourceCount > indexStart / RangeSize)
        throw Error(tr("Could not seek to metadata index."));
    const qint64 dataBlockStart = layout.dataBlockStart();
    for (qint64 i = 0; i < layout.resourceCount; ++i) {
        // The ranges are stored backwards from the trailer: with indexStart at 1000, the first is
        // read at 984 and the second at 968.
        seekOrThrow(file, indexStart - RangeSize * (i + 1), tr("Could not seek to metadata index."));
        const Range range = retrieveInt64Range(file);
        layout.metadataResourceSegments.append(range.moved(dataBlockStart));
    }
    return layout;
}

VireoCreator::ComponentIndex BinaryContent::readComponentIndex(const QSharedPointer<QFile> &file,
    const BinaryLayout &layout)
{
    // The component index's own range stands just before the resource ranges: with the trailer at
    // 1000 and 2 resources, at 1000 - 32 - 16 = 952. Only its start is read.
    seekOrThrow(file.data(), layout.endOfData - layout.indexSize - RangeSize * layout.resourceCount - RangeSize,
        tr("Could not seek to component index information."));
    const qint64 indexStart = retrieveInt64(file.data());
    seekOrThrow(file.data(), layout.dataBlockStart() + indexStart, tr("Could not seek to component index."));
    return VireoCreator::ComponentIndex::read(file, layout.dataBlockStart());
}

void BinaryContent::readBinaryData(BinaryContent &content, const QSharedPointer<QFile> &file,
    const BinaryLayout &layout)
{
    BinaryContentPrivate *d = content.d.data();
    d->magicMarker = layout.magicMarker;
    d->metadataSegments = layout.metadataResourceSegments;

    const qint64 dataBlockStart = layout.dataBlockStart();
    // Positions in the trailer count from the start of the data block, not of the file.
    seekOrThrow(file.data(), dataBlockStart + layout.operationsStart, tr("Could not seek to operation list."));
    const qint64 operationCount = retrieveCount(file.data(), 2 * sizeof(qint64));
    qDebug() << "Number of operations:" << operationCount;
    for (qint64 i = 0; i < operationCount; ++i) {
        const QString name = retrieveString(file.data());
        const QString xml = retrieveString(file.data());
        d->operationRecords.append(qMakePair(name, xml));
    }

    d->componentIndex = readComponentIndex(file, layout);
    // Handed over only after everything has been read, so a data file that fails earlier never
    // reaches the engine handler.
    d->engineHandler.setComponentIndex(d->componentIndex);

    if (isVerbose())
        logComponentSummary(d->componentIndex);
}

BinaryContent BinaryContent::readFromBinary(const QString &path)
{
    BinaryContent content;
    BinaryContentPrivate *d = content.d.data();
    d->binaryFile = QSharedPointer<QFile>::create(path);
    // Checked before opening, because opening a named pipe for reading can block.
    if (isIrregularFile(path))
        throw Error(tr("Could not open binary %1: %2").arg(path, tr("It is not a regular file.")));
    if (!d->binaryFile->open(QIODevice::ReadOnly))
        throw Error(tr("Could not open binary %1: %2").arg(path, d->binaryFile->errorString()));

    const BinaryLayout layout = readBinaryLayout(d->binaryFile.data(),
        findMagicCookie(d->binaryFile.data(), MagicCookie));

    // A binary without the installer marker may keep its data in the .dat file, which has a cookie
    // of its own. If that file is missing or cannot be opened or read, the binary's own data is
    // used.
    if (layout.magicMarker != MagicInstallerMarker) {
        d->dataFile = QSharedPointer<QFile>::create(dataFileName(path));
        if (d->dataFile->exists() && !isIrregularFile(d->dataFile->fileName())
            && d->dataFile->open(QIODevice::ReadOnly)) {
            try {
                const BinaryLayout dataLayout = readBinaryLayout(d->dataFile.data(),
                    findMagicCookie(d->dataFile.data(), MagicCookieDataFile));
                readBinaryData(content, d->dataFile, dataLayout);
            } catch (const Error &error) {
                qDebug().noquote() << error.message();
                // Clearing the pointer is what selects the binary below, and later in
                // registerEmbeddedResources().
                d->dataFile.clear();
                d->clearReadData();
            }
        } else {
            d->dataFile.clear();
        }
    }

    if (!d->dataFile)
        readBinaryData(content, d->binaryFile, layout);
    return content;
}

BinaryContent BinaryContent::readAndRegister(const QString &path)
{
    BinaryContent content = readFromBinary(path);
    content.registerEmbeddedResources();
    content.registerPerformedOperations();
    return content;
}

BinaryContent BinaryContent::readAndRegister()
{
    return readAndRegister(QCoreApplication::applicationFilePath());
}

QString BinaryContent::dataFileName(const QString &executablePath)
{
    const QFileInfo info(executablePath);
    // baseName() ends at the first dot: /opt/tool.v2.exe gives /opt/tool.dat.
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QLatin1String(".dat");
}

qint64 BinaryContent::magicMarker() const
{
    return d->magicMarker;
}

QList<WrenUpdater::UpdateOperation *> BinaryContent::performedOperations() const
{
    return d->performedOperations;
}

VireoCreator::ComponentIndex BinaryContent::componentIndex() const
{
    return d->componentIndex;
}

int BinaryContent::registerEmbeddedResources()
{
    // Mounting happens once; a later call only reports the count. That count includes empty
    // segments, which have a buffer but no mount.
    if (!d->resources->buffers.isEmpty())
        return d->resources->buffers.count();

    const QSharedPointer<QFile> source = d->dataFile ? d->dataFile : d->binaryFile;
    if (!source) // registered before, or never read
        return d->resources->buffers.count();
    if (!source->isOpen() && !source->open(QIODevice::ReadOnly))
        throw Error(tr("Could not open binary %1: %2").arg(source->fileName(), source->errorString()));

    for (const Range &segment : qAsConst(d->metadataSegments))
        d->resources->buffers.append(loadResourceSegment(source.data(), segment));

    // The archives keep the file open as long as they need it.
    d->binaryFile.clear();
    // Both files are let go, so the bundles can be loaded from them only before this point.
    d->dataFile.clear();
    return d->resources->buffers.count();
}

int BinaryContent::registerPerformedOperations()
{
    // Keeps a second call from creating the operations again.
    if (!d->performedOperations.isEmpty())
        return d->performedOperations.count();

    const WrenUpdater::UpdateOperationFactory &factory = WrenUpdater::UpdateOperationFactory::instance();
    for (const auto &record : qAsConst(d->operationRecords)) {
        // An operation that is unknown or whose XML does not load is skipped with a warning, so
        // the count returned can be smaller than the number of records.
        WrenUpdater::UpdateOperation *operation = factory.create(record.first);
        if (!operation) {
            qWarning().noquote() << tr("Failed to load unknown operation %1").arg(record.first);
            continue;
        }
        if (!operation->fromXml(record.second)) {
            qWarning().noquote() << "Failed to load XML for operation:" << record.first;
            // Not yet in the list, so nothing else would free it.
            delete operation;
            continue;
        }
        d->performedOperations.append(operation);
    }
    return d->performedOperations.count();
}

void BinaryContent::registerDefaultResource(const QString &path)
{
    QFile file(path);
    if (isIrregularFile(path) || !file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << tr("Could not register '%1' as default resource.").arg(path);
        return;
    }
    // The first buffer is the one replaced. registerEmbeddedResources() has to run earlier,
    // because it returns at once when the list already holds a buffer.
    if (!d->resources->buffers.isEmpty()) {
        if (!unregisterResourceBuffer(d->resources->buffers.first())) {
            qWarning().noquote() << tr("Could not register '%1' as default resource.").arg(path);
            return;
        }
        // The buffer may go only after Qt has given it up, hence the return above when
        // unregistering fails.
        d->resources->buffers.removeFirst();
    }
    // The new bundle takes the first place, where the next call will look for it. Content that is
    // no usable bundle throws Error, whereas the failures above only warn.
    d->resources->buffers.prepend(loadResourceSegment(&file, Range::fromStartAndLength(0, file.size())));
}

} // namespace Vireo
