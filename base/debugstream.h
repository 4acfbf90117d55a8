#ifndef VIREO_DEBUGSTREAM_H
#define VIREO_DEBUGSTREAM_H

#include <ostream>
#include <sstream>

// An output stream that collects what is written and puts it on standard
// output as one line at every flush. Behind Vireo::verbose().
class debugstream : public std::ostream
{
public:
    class buf : public std::stringbuf
    {
    protected:
        int sync() override;
    };

    debugstream();
    ~debugstream() override;

private:
    buf m_buffer;
};

#endif // VIREO_DEBUGSTREAM_H
