// KeePass 2's unencrypted XML export, read as named and as detected: groups nested deep, entities, history,
// malformed XML, another root element.
#include "ImportChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ImportChecks::check(bytes, ImportReader::Format::KeePassXml);
    ImportChecks::check(bytes, std::nullopt);
    return 0;
}
