/*
 * Splits one command-line argument into repository addresses, logging each in the form
 * loggableUrl() gives.
 */
#include "repositorylistargument.h"

#include "loggableurl.h"

#include <QDebug>

#include <iostream>

QStringList repositoryListArgument(int index, const QStringList &arguments)
{
    if (index < 0 || index >= arguments.size()) {
        std::cerr << "No repository specified" << std::endl;
        return QStringList();
    }
    // Empty parts are kept: "a,,b" gives three entries, and an empty argument gives one empty
    // entry.
    const QStringList repositories = arguments.at(index).split(QLatin1Char(','));
    for (const QString &repository : repositories) {
        qDebug().noquote() << "Adding custom repository:"
                           << QLatin1Char('"') + Vireo::loggableUrl(repository) + QLatin1Char('"');
    }
    return repositories;
}
