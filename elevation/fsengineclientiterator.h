#ifndef VIREO_FSENGINECLIENTITERATOR_H
#define VIREO_FSENGINECLIENTITERATOR_H

#include <QStringList>

#include <private/qabstractfileengine_p.h>

// Walks a directory listing that the elevated server sent as a list of names.
class FSEngineClientIterator : public QAbstractFileEngineIterator
{
public:
    FSEngineClientIterator(QDir::Filters filters, const QStringList &nameFilters, const QStringList &entries);

    QString next() override;
    bool hasNext() const override;
    QString currentFileName() const override;

private:
    QStringList m_entries;
    int m_index = -1;
};

#endif // VIREO_FSENGINECLIENTITERATOR_H
