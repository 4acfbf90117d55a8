/*
 * Keeps a set of paths and deletes what is still in it on destruction. Releasing a path leaves its
 * folder on disk; handing it over moves the duty to another deleter.
 */
#include "tempdirdeleter.h"

#include "error.h"
#include "fileutils.h"

#include <QDebug>

namespace Vireo {

TempDirDeleter::TempDirDeleter(const QStringList &paths)
{
    add(paths);
}

TempDirDeleter::TempDirDeleter(const QString &path)
{
    add(path);
}

TempDirDeleter::~TempDirDeleter()
{
    releaseAndDeleteAll();
}

QStringList TempDirDeleter::paths() const
{
    return m_paths.values();
}

void TempDirDeleter::add(const QString &path)
{
    m_paths.insert(path);
}

void TempDirDeleter::add(const QStringList &paths)
{
    for (const QString &path : paths)
        add(path);
}

void TempDirDeleter::release(const QString &path)
{
    m_paths.remove(path);
}

void TempDirDeleter::releaseAll()
{
    m_paths.clear();
}

void TempDirDeleter::handOver(TempDirDeleter &other, const QString &path)
{
    if (!m_paths.contains(path))
        return;
    other.add(path);
    release(path);
}

void TempDirDeleter::releaseAndDelete(const QString &path)
{
    if (!m_paths.contains(path))
        return;
    // Taken out before the deletion, so a folder that fails to delete is not tried again later.
    m_paths.remove(path);
    // The destructor comes through here, and an exception leaving it would end the program.
    try {
        removeDirectory(path);
    } catch (const Error &error) {
        qCritical().noquote() << Q_FUNC_INFO << "Exception caught:" << error.message();
    } catch (...) {
        qCritical().noquote() << Q_FUNC_INFO << "Unknown exception caught.";
    }
}

void TempDirDeleter::releaseAndDeleteAll()
{
    // Loops over a copy, since releaseAndDelete() changes m_paths.
    const QSet<QString> paths = m_paths;
    for (const QString &path : paths)
        releaseAndDelete(path);
}

} // namespace Vireo
