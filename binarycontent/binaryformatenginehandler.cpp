/*
 * Answers Qt's requests for a file engine out of a component index that can change while files are
 * being opened. Handlers enter a process-wide list when constructed and leave it when destroyed,
 * and instance() hands out the entry at its end. That list has a mutex of its own, each handler's
 * index a read-write lock, and no method here holds both at once.
 */
#include "binaryformatenginehandler.h"

#include "binaryformatengine.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVector>

namespace VireoCreator {

namespace {

QMutex *instanceMutex()
{
    static QMutex mutex;
    return &mutex;
}

// Every living handler, the one made last at the end: when a copy's handler
// goes, the handler of the content still alive takes its place again.
QVector<BinaryFormatEngineHandler *> &handlers()
{
    static QVector<BinaryFormatEngineHandler *> list;
    return list;
}

} // namespace

BinaryFormatEngineHandler::BinaryFormatEngineHandler(const ComponentIndex &index)
    : m_index(index)
{
    becomeInstance();
}

// The other index is read through componentIndex(), so under the other handler's lock; this
// handler starts with a fresh lock.
BinaryFormatEngineHandler::BinaryFormatEngineHandler(const BinaryFormatEngineHandler &other)
    : QAbstractFileEngineHandler()
    , m_index(other.componentIndex())
{
    becomeInstance();
}

BinaryFormatEngineHandler::~BinaryFormatEngineHandler()
{
    QMutexLocker locker(instanceMutex());
    handlers().removeOne(this);
}

void BinaryFormatEngineHandler::becomeInstance()
{
    QMutexLocker locker(instanceMutex());
    handlers().append(this);
}

BinaryFormatEngineHandler *BinaryFormatEngineHandler::instance()
{
    QMutexLocker locker(instanceMutex());
    return handlers().isEmpty() ? nullptr : handlers().last();
}

QAbstractFileEngine *BinaryFormatEngineHandler::create(const QString &fileName) const
{
    if (!BinaryFormatEngine::isInstallerName(fileName))
        return nullptr;
    // The engine gets a snapshot of the index, so no lock is held while it is in use.
    return new BinaryFormatEngine(componentIndex(), fileName);
}

ComponentIndex BinaryFormatEngineHandler::componentIndex() const
{
    QReadLocker locker(&m_lock);
    return m_index;
}

void BinaryFormatEngineHandler::setComponentIndex(const ComponentIndex &index)
{
    QWriteLocker locker(&m_lock);
    m_index = index;
}

void BinaryFormatEngineHandler::registerArchive(const QString &fileName, const QString &path)
{
    const QStringList parts = BinaryFormatEngine::nameParts(fileName);
    const QByteArray componentName = parts.first().toUtf8();
    const QByteArray archiveName = parts.value(1).toUtf8();

    auto archive = QSharedPointer<Archive>::create(path);
    archive->setName(archiveName);

    // Held from lookup to insertion, because the lookup returns a copy: two threads adding to one
    // component could otherwise each put back a version that lacks the other's archive.
    QWriteLocker locker(&m_lock);
    Component component = m_index.componentByName(componentName);
    if (component.name().isEmpty())
        component.setName(componentName);
    component.addArchive(archive);
    m_index.insertComponent(component);
}

void BinaryFormatEngineHandler::clearRegisteredArchives()
{
    QWriteLocker locker(&m_lock);
    m_index = ComponentIndex();
}

} // namespace VireoCreator
