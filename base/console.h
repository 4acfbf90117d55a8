#ifndef CONSOLE_H
#define CONSOLE_H

// The console window the command-line modes open for their output. Linux
// programs already run in a terminal when there is one, so there is no
// window to allocate and nothing waits for a key: verbose output simply is
// standard output. The class stays so that its owners keep their shape.
class Console
{
public:
    Console();
    ~Console();

    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;
};

#endif // CONSOLE_H
