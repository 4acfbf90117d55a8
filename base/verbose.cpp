#include "verbose.h"

#include "debugstream.h"

#include <atomic>
#include <fstream>

namespace Vireo {

namespace {
std::atomic<bool> s_verbose{false};
}

void setVerbose(bool verbose)
{
    s_verbose = verbose;
}

bool isVerbose()
{
    return s_verbose;
}

std::ostream &verbose()
{
    static debugstream lineStream;
    // Never opened: whatever is written to it is dropped.
    static std::ofstream droppingStream;
    if (isVerbose())
        return lineStream;
    return droppingStream;
}

} // namespace Vireo
