/*
 * Lowers a resource limit of the process in the constructor and puts the saved one back in the
 * destructor. Only the soft limit changes, since a lowered hard limit could not be raised again
 * without privileges.
 */
#include "filesizelimit.h"

#include <csignal>

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    // The default action of SIGXFSZ ends the process; with the signal ignored, write() returns an
    // error instead.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_previousLimit);
    rlimit limit = m_previousLimit;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    // The limit goes first, so that no write can meet it with the old handler back in place.
    setrlimit(RLIMIT_FSIZE, &m_previousLimit);
    std::signal(SIGXFSZ, m_previousHandler);
}

AddressSpaceLimit::AddressSpaceLimit(rlim_t bytes)
{
    getrlimit(RLIMIT_AS, &m_previous);
    rlimit limit = m_previous;
    // setrlimit() refuses a soft limit above the hard one, so the smaller of the two is used.
    limit.rlim_cur = bytes < m_previous.rlim_max ? bytes : m_previous.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
}

AddressSpaceLimit::~AddressSpaceLimit()
{
    setrlimit(RLIMIT_AS, &m_previous);
}
