#ifndef VIREO_MESSAGEHANDLER_H
#define VIREO_MESSAGEHANDLER_H

#include <QtGlobal>

class QMessageLogContext;
class QString;

namespace Vireo {

// The process's message handler: every debug, info, warning, critical and
// fatal message goes to the verbose stream and into the in-memory log;
// without verbose output, messages that are not debug (or info) messages are
// also shown on standard output. Safe to enter from any thread.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace Vireo

#endif // VIREO_MESSAGEHANDLER_H
