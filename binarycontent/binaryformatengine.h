#ifndef VIREOCREATOR_BINARYFORMATENGINE_H
#define VIREOCREATOR_BINARYFORMATENGINE_H

#include "componentindex.h"

#include <private/qabstractfileengine_p.h>

namespace VireoCreator {

// The file engine behind one "installer://" name: the root lists the
// components, a component lists its archives, an archive reads as a file.
class BinaryFormatEngine : public QAbstractFileEngine
{
public:
    BinaryFormatEngine(const ComponentIndex &index, const QString &fileName);
    ~BinaryFormatEngine() override;

    // The scheme as users write it; Qt cleans "installer://c/a" to
    // "installer:/c/a", so names are recognised by the part before the slashes.
    static bool isInstallerName(const QString &fileName);
    // The component and archive parts of a name: everything after the scheme
    // and its slashes, split at '/'.
    static QStringList nameParts(const QString &fileName);

    bool open(QIODevice::OpenMode mode) override;
    bool close() override;
    qint64 size() const override;
    qint64 pos() const override;
    bool seek(qint64 position) override;
    bool copy(const QString &newName) override;
    QStringList entryList(QDir::Filters filters, const QStringList &nameFilters) const override;
    FileFlags fileFlags(FileFlags type = FileInfoAll) const override;
    QString fileName(FileName file = DefaultName) const override;
    void setFileName(const QString &fileName) override;
    Iterator *beginEntryList(QDir::Filters filters, const QStringList &nameFilters) override;
    qint64 read(char *data, qint64 maxSize) override;

private:
    ComponentIndex m_index;
    bool m_hasComponent = false;
    bool m_hasArchive = false;
    Component m_component;
    QSharedPointer<Archive> m_archive;
    QString m_fileName;
};

} // namespace VireoCreator

#endif // VIREOCREATOR_BINARYFORMATENGINE_H
