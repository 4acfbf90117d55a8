#ifndef CORBELAPP_H
#define CORBELAPP_H

#include "console.h"

#include <QtGlobal>

#include <exception>
#include <memory>

class QEvent;
class QObject;

// The application object of every mode: CorbelApp<QCoreApplication> for the
// console modes and the server, CorbelApp<QApplication> for the GUI. It owns
// the console of verbose runs and turns an exception escaping an event
// handler into a fatal message instead of undefined behaviour.
template <typename T>
class CorbelApp : public T
{
public:
    CorbelApp(int &argc, char **argv)
        : T(argc, argv)
    {
    }

    void setVerbose()
    {
        if (!m_console)
            m_console.reset(new Console);
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return T::notify(receiver, event);
        } catch (const std::exception &exception) {
            qFatal("Exception thrown: %s", exception.what());
        }
        return false;
    }

private:
    std::unique_ptr<Console> m_console;
};

#endif // CORBELAPP_H
