#ifndef VIREOCREATOR_BINARYFORMATENGINEHANDLER_H
#define VIREOCREATOR_BINARYFORMATENGINEHANDLER_H

#include "componentindex.h"

#include <QReadWriteLock>

#include <private/qabstractfileengine_p.h>

namespace VireoCreator {

// Serves the "installer://" scheme to QFile, QFileInfo, QDir and QDirIterator
// from a component index: the archives of the binary content, and archives
// downloaded later and registered here. Qt asks the handler made last first.
class BinaryFormatEngineHandler : public QAbstractFileEngineHandler
{
public:
    explicit BinaryFormatEngineHandler(const ComponentIndex &index = ComponentIndex());
    BinaryFormatEngineHandler(const BinaryFormatEngineHandler &other);
    ~BinaryFormatEngineHandler() override;

    BinaryFormatEngineHandler &operator=(const BinaryFormatEngineHandler &) = delete;

    // The newest living handler, or null when none lives.
    static BinaryFormatEngineHandler *instance();

    QAbstractFileEngine *create(const QString &fileName) const override;

    ComponentIndex componentIndex() const;
    void setComponentIndex(const ComponentIndex &index);
    void registerArchive(const QString &fileName, const QString &path);
    void clearRegisteredArchives();

private:
    void becomeInstance();

    // Qt calls create() on whatever thread touches a file.
    mutable QReadWriteLock m_lock;
    ComponentIndex m_index;
};

} // namespace VireoCreator

#endif // VIREOCREATOR_BINARYFORMATENGINEHANDLER_H
