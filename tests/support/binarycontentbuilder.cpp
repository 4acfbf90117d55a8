/*
 * Collects resources, operations and components in memory and turns them into one
 * BinaryContentParts for the product's writer. The add methods and setters only store, so they
 * must come before writeTo(), on which both content() and writeExecutable() rely; writing leaves
 * the builder unchanged and can be repeated.
 */
#include "binarycontentbuilder.h"

#include "binarycontentwriter.h"
#include "binaryformat.h"

#include <QBuffer>
#include <QFile>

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
    Vireo::BinaryContentParts parts;
    parts.magicMarker = m_magicMarker;
    parts.magicCookie = m_magicCookie;
    parts.resources = m_resources;
    parts.operations = m_operations;
    for (const auto &component : m_components) {
        Vireo::BinaryContentParts::Component entry;
        entry.name = component.first;
        for (const ArchiveData &archive : component.second)
            entry.archives.append({ archive.name, archive.data, QString() });
        parts.components.append(entry);
    }
    Vireo::writeBinaryContent(out, parts);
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
    // QFile::copy() does not overwrite, so an older target has to go first.
    QFile::remove(target);
    if (!QFile::copy(executable, target))
        return false;
    QFile out(target);
    // Append keeps the program's bytes and starts the content right after them: behind a 1000-byte
    // executable it begins at offset 1000.
    if (!out.open(QIODevice::ReadWrite | QIODevice::Append))
        return false;
    writeTo(&out);
    out.close();
    return out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}
