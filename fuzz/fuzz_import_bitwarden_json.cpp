// Bitwarden's unencrypted JSON export, read as named and as detected: members of unexpected types, items of
// every kind, folders and collections, an encrypted export.
#include "ImportChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ImportChecks::check(bytes, ImportReader::Format::BitwardenJson);
    ImportChecks::check(bytes, std::nullopt);
    return 0;
}
