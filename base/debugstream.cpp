#include "debugstream.h"

#include <iostream>

int debugstream::buf::sync()
{
    std::string text = str();
    // The line end is ours to add: a message ending in a line feed must not
    // leave an empty line on the console.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::cout << text << std::endl;
    str(std::string());
    return 0;
}

debugstream::debugstream()
    : std::ostream(&m_buffer)
{
}

debugstream::~debugstream() = default;
