#ifndef VIREO_TEMPDIRDELETER_H
#define VIREO_TEMPDIRDELETER_H

#include <QSet>
#include <QString>
#include <QStringList>

namespace Vireo {

// Remembers temporary folders and removes them when told or when it is
// destroyed. The repository metadata jobs own one each.
class TempDirDeleter
{
public:
    explicit TempDirDeleter(const QStringList &paths = QStringList());
    explicit TempDirDeleter(const QString &path);
    ~TempDirDeleter();

    TempDirDeleter(const TempDirDeleter &) = delete;
    TempDirDeleter &operator=(const TempDirDeleter &) = delete;

    QStringList paths() const;

    void add(const QString &path);
    void add(const QStringList &paths);

    void release(const QString &path);
    void releaseAll();

    void handOver(TempDirDeleter &other, const QString &path);

    void releaseAndDelete(const QString &path);
    void releaseAndDeleteAll();

private:
    QSet<QString> m_paths;
};

} // namespace Vireo

#endif // VIREO_TEMPDIRDELETER_H
