/*
 * Steps an index through a list of names fixed at construction; the index starts at -1, before the
 * first name, so next() must run before currentFileName() gives one.
 */
#include "fsengineclientiterator.h"

FSEngineClientIterator::FSEngineClientIterator(QDir::Filters filters, const QStringList &nameFilters,
    const QStringList &entries)
    : QAbstractFileEngineIterator(filters, nameFilters)
    , m_entries(entries)
{
}

QString FSEngineClientIterator::next()
{
    if (!hasNext())
        return QString();
    ++m_index;
    return currentFilePath();
}

bool FSEngineClientIterator::hasNext() const
{
    // An empty list gives -1 < -1, which is false.
    return m_index < m_entries.size() - 1;
}

QString FSEngineClientIterator::currentFileName() const
{
    if (m_index < 0 || m_index >= m_entries.size())
        return QString();
    return m_entries.at(m_index);
}
