#ifndef VIREOCREATOR_BINARYCOMPONENT_H
#define VIREOCREATOR_BINARYCOMPONENT_H

#include "binaryarchive.h"
#include "range.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QVector>

class QFile;

namespace VireoCreator {

// The archives of one component, under the component's name, as the
// component index of a binary content lists them.
class Component
{
public:
    Component() = default;
    virtual ~Component() = default;

    QByteArray name() const { return m_name; }
    void setName(const QByteArray &name) { m_name = name; }

    QVector<QSharedPointer<Archive>> archives() const { return m_archives; }
    QSharedPointer<Archive> archiveByName(const QByteArray &name) const;
    void addArchive(const QSharedPointer<Archive> &archive);

    Vireo::Range segment() const { return m_segment; }

    static Component fromIndexEntry(const QSharedPointer<QFile> &device, qint64 offset);
    void readArchiveList(const QSharedPointer<QFile> &device, qint64 offset);

private:
    QByteArray m_name;
    QVector<QSharedPointer<Archive>> m_archives;
    Vireo::Range m_segment;
};

} // namespace VireoCreator

#endif // VIREOCREATOR_BINARYCOMPONENT_H
