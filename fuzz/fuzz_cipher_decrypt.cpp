// The payload cipher with any key text and any ciphertext: it answers or throws std::runtime_error, and what
// it encrypts it gives back.
//
// Input: the key text, a line feed, the ciphertext (also taken as a plaintext).
#include "FuzzCheck.h"
#include "net/transport/PayloadCipher.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const PayloadCipher cipher;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray keyBytes = lineEnd < 0 ? QByteArray() : input.left(lineEnd);
    const QByteArray rest = lineEnd < 0 ? input : input.mid(lineEnd + 1);
    const QString keyText = QString::fromUtf8(keyBytes);
    const int keySize = int(PayloadCipher::keyFor(keyText).size());
    const bool keyUsable = keySize == 16 || keySize == 24 || keySize == 32;

    // Only std::runtime_error may leave; anything else ends the run as a crash.
    try {
        cipher.decrypt(keyText, QString::fromUtf8(rest));
    } catch (const std::runtime_error&) {
    }
    try {
        cipher.decrypt(keyText, QString::fromLatin1(rest));
    } catch (const std::runtime_error&) {
    }
    try {
        cipher.decryptBytes(keyText, rest);
    } catch (const std::runtime_error&) {
    }

    const QString plaintext = QString::fromUtf8(rest);
    if (plaintext.toUtf8() != rest)
        return 0; // not valid UTF-8: the text would not be the bytes
    try {
        const QString ciphertext = cipher.encrypt(keyText, plaintext);
        FUZZ_CHECK(keyUsable);
        FUZZ_CHECK(ciphertext.size() % 4 == 0);
        FUZZ_CHECK(cipher.decrypt(keyText, ciphertext) == plaintext);
    } catch (const std::runtime_error&) {
        FUZZ_CHECK(!keyUsable);
    }
    return 0;
}
