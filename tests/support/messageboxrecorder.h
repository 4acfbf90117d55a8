#ifndef ORLO_TESTS_MESSAGEBOXRECORDER_H
#define ORLO_TESTS_MESSAGEBOXRECORDER_H

#include <QStringList>
#include <QtGlobal>

// Records the identifiers of the message boxes raised while it lives, from
// the handler's log lines; boxes are answered by the handler's default action.
class MessageBoxRecorder
{
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();

    QStringList identifiers() const;
    // "identifier: text" of each box.
    QStringList boxes() const;

private:
    QtMessageHandler m_previous;
};

#endif // ORLO_TESTS_MESSAGEBOXRECORDER_H
