#include "console.h"

#include <iostream>

Console::Console() = default;

Console::~Console()
{
    // What was written must be out before the owner goes on or ends.
    std::cout.flush();
    std::cerr.flush();
}
