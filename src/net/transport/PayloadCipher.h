#pragma once

#include <QByteArray>
#include <QString>

// Turns a JSON text into Base64 ciphertext and back: AES in CTR mode, keyed by the address under which the
// server is reached, with PKCS #7 padding. Holds no state between messages, so one instance serves any
// number of concurrent requests.
class PayloadCipher
{
public:
    // Every device and the web client the server hands out must use the same counter start.
    static constexpr const char* kDefaultIv = "tqzmvkrwhnjyxpsb";

    // `iv` must be 16 ASCII characters; anything else throws std::invalid_argument.
    explicit PayloadCipher(const QString& iv = QString::fromLatin1(kDefaultIv));

    // The key text's first 32 UTF-16 units, or the text left-padded with "0" to 32; as UTF-8.
    static QByteArray keyFor(const QString& keyText);

    // Throw std::runtime_error when the key cannot key AES (its UTF-8 form is not 16, 24 or 32 bytes) or,
    // for decrypt, when the text is not Base64 of whole blocks ending in valid padding. Decrypted bytes
    // are read as UTF-8 leniently: a malformed sequence becomes U+FFFD.
    QString encrypt(const QString& keyText, const QString& plaintext) const;
    QString decrypt(const QString& keyText, const QString& ciphertext) const;

    QByteArray encryptBytes(const QString& keyText, const QByteArray& plaintext) const;
    QByteArray decryptBytes(const QString& keyText, const QByteArray& ciphertext) const;

    const QByteArray& iv() const { return m_iv; }

private:
    QByteArray m_iv;
};
