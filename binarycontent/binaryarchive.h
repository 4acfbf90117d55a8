#ifndef VIREOCREATOR_BINARYARCHIVE_H
#define VIREOCREATOR_BINARYARCHIVE_H

#include "range.h"

#include <QFile>
#include <QIODevice>
#include <QMutex>
#include <QSharedPointer>

namespace VireoCreator {

// A read-only, seekable device over one component archive: a segment of the
// installer file, a file on disk, or a directory packed into a temporary 7z
// file on first use. The "installer://" file engine serves these.
class Archive : public QIODevice
{
    Q_OBJECT
    Q_DISABLE_COPY(Archive)

public:
    Archive(const QByteArray &name, const QSharedPointer<QFile> &device, const Vireo::Range &segment);
    explicit Archive(const QString &path);
    ~Archive() override;

    QByteArray name() const { return m_name; }
    void setName(const QByteArray &name) { m_name = name; }

    bool open(OpenMode mode) override;
    void close() override;
    qint64 size() const override;
    bool seek(qint64 position) override;

    // Every seek and read on a shared installer file holds this lock, so
    // archives of one file read on two threads never interleave.
    static QMutex *sharedDeviceMutex();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    bool isSegment() const { return !m_device.isNull(); }
    bool isPackedDirectoryMissing() const;
    bool packDirectory();

    QSharedPointer<QFile> m_device;
    Vireo::Range m_segment;
    QFile m_inputFile;
    QString m_path;
    QByteArray m_name;
    // Engines on several threads share one archive: opening, closing and
    // packing happen one at a time, so only one open can win.
    mutable QMutex m_stateMutex;
};

} // namespace VireoCreator

#endif // VIREOCREATOR_BINARYARCHIVE_H
