/*
 * Trims and lowercases both texts before comparing them; an empty published text matches no
 * digest.
 */
#include "sha1text.h"

namespace Vireo {

bool sha1TextMatches(const QByteArray &publishedText, const QByteArray &hexDigest)
{
    const QByteArray published = publishedText.trimmed().toLower();
    return !published.isEmpty() && published == hexDigest.trimmed().toLower();
}

} // namespace Vireo
