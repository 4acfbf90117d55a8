#ifndef VIREO_SHA1TEXT_H
#define VIREO_SHA1TEXT_H

#include <QByteArray>

namespace Vireo {

// Whether a published SHA-1 text names the digest given in hexadecimal. Tools
// write the digits in either case and often end the file with a line break,
// so case and surrounding white space do not count.
bool sha1TextMatches(const QByteArray &publishedText, const QByteArray &hexDigest);

} // namespace Vireo

#endif // VIREO_SHA1TEXT_H
