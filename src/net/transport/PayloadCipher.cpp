#include "PayloadCipher.h"

#include <memory>
#include <openssl/evp.h>
#include <stdexcept>

namespace {

constexpr int kBlock = 16;
constexpr int kKeyChars = 32;

const EVP_CIPHER* cipherFor(const QByteArray& key)
{
    switch (key.size()) {
    case 16:
        return EVP_aes_128_ctr();
    case 24:
        return EVP_aes_192_ctr();
    case 32:
        return EVP_aes_256_ctr();
    default:
        throw std::runtime_error("the key text gives a key of " + std::to_string(key.size())
                                 + " bytes; AES needs 16, 24 or 32");
    }
}

// CTR is its own inverse: the same keystream XOR encrypts and decrypts.
QByteArray applyKeystream(const QByteArray& key, const QByteArray& iv, const QByteArray& input)
{
    const EVP_CIPHER* cipher = cipherFor(key);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx
        || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(iv.constData()))
            != 1)
        throw std::runtime_error("cannot set up AES-CTR");
    QByteArray output(input.size(), Qt::Uninitialized);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(output.data()), &written,
                          reinterpret_cast<const unsigned char*>(input.constData()), int(input.size()))
        != 1)
        throw std::runtime_error("AES-CTR failed");
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(output.data()) + written, &tail) != 1)
        throw std::runtime_error("AES-CTR failed");
    output.resize(written + tail);
    return output;
}

} // namespace

PayloadCipher::PayloadCipher(const QString& iv)
    : m_iv(iv.toUtf8())
{
    if (m_iv.size() != kBlock || iv.size() != kBlock)
        throw std::invalid_argument("the IV must be 16 ASCII characters");
}

QByteArray PayloadCipher::keyFor(const QString& keyText)
{
    if (keyText.size() >= kKeyChars)
        return keyText.left(kKeyChars).toUtf8();
    return (QString(kKeyChars - keyText.size(), QLatin1Char('0')) + keyText).toUtf8();
}

QByteArray PayloadCipher::encryptBytes(const QString& keyText, const QByteArray& plaintext) const
{
    const QByteArray key = keyFor(keyText);
    const int pad = kBlock - int(plaintext.size() % kBlock);
    QByteArray padded = plaintext;
    padded.append(pad, char(pad));
    return applyKeystream(key, m_iv, padded);
}

QByteArray PayloadCipher::decryptBytes(const QString& keyText, const QByteArray& ciphertext) const
{
    const QByteArray key = keyFor(keyText);
    if (ciphertext.isEmpty() || ciphertext.size() % kBlock != 0)
        throw std::runtime_error("the ciphertext is " + std::to_string(ciphertext.size())
                                 + " bytes long, not a positive multiple of 16");
    QByteArray plain = applyKeystream(key, m_iv, ciphertext);
    const int pad = static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > kBlock)
        throw std::runtime_error("the decrypted text does not end in valid padding");
    for (qsizetype i = plain.size() - pad; i < plain.size(); ++i) {
        if (static_cast<unsigned char>(plain[i]) != pad)
            throw std::runtime_error("the decrypted text does not end in valid padding");
    }
    plain.chop(pad);
    return plain;
}

QString PayloadCipher::encrypt(const QString& keyText, const QString& plaintext) const
{
    return QString::fromLatin1(encryptBytes(keyText, plaintext.toUtf8()).toBase64());
}

QString PayloadCipher::decrypt(const QString& keyText, const QString& ciphertext) const
{
    auto decoded = QByteArray::fromBase64Encoding(ciphertext.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || ciphertext.size() % 4 != 0)
        throw std::runtime_error("the ciphertext is not valid Base64");
    for (QChar c : ciphertext) {
        if (c.unicode() > 127)
            throw std::runtime_error("the ciphertext is not valid Base64");
    }
    return QString::fromUtf8(decryptBytes(keyText, *decoded));
}
