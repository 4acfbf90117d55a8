#include "error.h"

#include <QDebug>

namespace Vireo {

Error::Error(const QString &message)
    : std::runtime_error(message.toLatin1().toStdString())
    , m_message(message)
{
    // Every error leaves a trace in the log, also when nothing shows it.
    qDebug().noquote() << "create Error-Exception:" << QLatin1Char('"') + message + QLatin1Char('"');
}

Error::~Error() = default;

} // namespace Vireo
