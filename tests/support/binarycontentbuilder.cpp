#include "binarycontentbuilder.h"

#include "binaryformat.h"

#include <QBuffer>
#include <QFile>
#include <QVector>

BinaryContentBuilder::BinaryContentBuilder()
    : m_magicMarker(Vireo::MagicInstallerMarker)
    , m_magicCookie(Vireo::MagicCookie)
{
}

void BinaryContentBuilder::addComponent(const QByteArray &name, const QList<ArchiveData> &archives)
{
    m_components.append(qMakePair(name, archives));
}

void BinaryContentBuilder::writeTo(QIODevice *out) const
{
    const qint64 dataBlockStart = out->pos();
    auto relativePosition = [&]() { return out->pos() - dataBlockStart; };

    QVector<Vireo::Range> resourceRanges;
    for (const QByteArray &bundle : m_resources) {
        const qint64 start = relativePosition();
        out->write(bundle);
        resourceRanges.append(Vireo::Range::fromStartAndLength(start, bundle.size()));
    }

    const qint64 operationsStart = relativePosition();
    Vireo::appendInt64(out, m_operations.size());
    for (const auto &operation : m_operations) {
        Vireo::appendString(out, operation.first);
        Vireo::appendString(out, operation.second);
    }
    Vireo::appendInt64(out, m_operations.size());
    const qint64 operationsLength = relativePosition() - operationsStart;

    QVector<Vireo::Range> archiveLists;
    for (const auto &component : m_components) {
        QVector<Vireo::Range> archiveRanges;
        for (const ArchiveData &archive : component.second) {
            const qint64 start = relativePosition();
            out->write(archive.data);
            archiveRanges.append(Vireo::Range::fromStartAndLength(start, archive.data.size()));
        }
        const qint64 listStart = relativePosition();
        Vireo::appendInt64(out, component.second.size());
        for (int i = 0; i < component.second.size(); ++i) {
            Vireo::appendByteArray(out, component.second.at(i).name);
            Vireo::appendInt64Range(out, archiveRanges.at(i));
        }
        archiveLists.append(Vireo::Range::fromStartAndEnd(listStart, relativePosition()));
    }

    const qint64 indexStart = relativePosition();
    Vireo::appendInt64(out, m_components.size());
    for (int i = 0; i < m_components.size(); ++i) {
        Vireo::appendByteArray(out, m_components.at(i).first);
        Vireo::appendInt64Range(out, archiveLists.at(i));
    }
    Vireo::appendInt64(out, m_components.size());
    Vireo::appendInt64Range(out, Vireo::Range::fromStartAndEnd(indexStart, relativePosition()));

    for (const Vireo::Range &range : qAsConst(resourceRanges))
        Vireo::appendInt64Range(out, range);

    Vireo::appendInt64(out, operationsStart);
    Vireo::appendInt64(out, operationsLength);
    Vireo::appendInt64(out, resourceRanges.size());
    Vireo::appendInt64(out, relativePosition() + 3 * sizeof(qint64));
    Vireo::appendInt64(out, m_magicMarker);
    Vireo::appendInt64(out, m_magicCookie);
}

QByteArray BinaryContentBuilder::content() const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    writeTo(&buffer);
    return data;
}

bool BinaryContentBuilder::writeExecutable(const QString &executable, const QString &target) const
{
    QFile::remove(target);
    if (!QFile::copy(executable, target))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Append))
        return false;
    writeTo(&out);
    out.close();
    return out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}
