#ifndef LIB7Z_CREATEDFOLDERGUARD_H
#define LIB7Z_CREATEDFOLDERGUARD_H

#include <QCoreApplication>
#include <QStringList>

namespace Lib7z {

// Creates a folder with its missing parents and, unless released, removes
// the folder again (when still empty) once the extraction step failed.
class CreatedFolderGuard
{
    Q_DECLARE_TR_FUNCTIONS(Lib7z)

public:
    explicit CreatedFolderGuard(const QString &path);
    ~CreatedFolderGuard();

    // The folders that were missing, outermost first; throws SevenZipException.
    QStringList tryCreate();
    void release() { m_released = true; }

private:
    Q_DISABLE_COPY(CreatedFolderGuard)

    QString m_path;
    bool m_created = false;
    bool m_released = false;
};

} // namespace Lib7z

#endif // LIB7Z_CREATEDFOLDERGUARD_H
