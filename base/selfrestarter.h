#ifndef SELFRESTARTER_H
#define SELFRESTARTER_H

#include <memory>

// Starts the program again, with the arguments and working folder it had at its
// start, once it ends, when some part of it asked for that (the SelfRestart
// operation). The entry point makes one first and destroys it last.
class SelfRestarter
{
public:
    SelfRestarter(int argc, char *argv[]);
    ~SelfRestarter();

    // Both do nothing (and answer false) while no restarter exists.
    static void setRestartOnQuit(bool restart);
    static bool restartOnQuit();

private:
    class Private;
    std::unique_ptr<Private> d;
};

#endif // SELFRESTARTER_H
