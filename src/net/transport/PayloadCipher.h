#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>
#include <string_view>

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

    // decrypt() for an answer's body as it came, without turning it into text first. Gives the plaintext's UTF-8
    // bytes, read as leniently as decrypt() reads them.
    QByteArray decryptBase64(const QString& keyText, const QByteArray& ciphertext) const;

    // Decrypts one message handed over in pieces of its Base64 text, as they arrive: a big answer is decoded
    // while the rest of it is still on its way, and never held twice. Accepts and refuses what decrypt() does.
    class Reader
    {
    public:
        // `expectedChars`, when known, is the length of the whole Base64 text.
        Reader(const PayloadCipher& cipher, const QString& keyText, qsizetype expectedChars = 0);
        ~Reader();
        void add(QByteArrayView piece);
        // The plaintext's UTF-8 bytes; throws as decrypt() does for a text that is not a whole message.
        QByteArray finish();

    private:
        void decode(const char* from, qsizetype chars);

        struct Context;
        std::unique_ptr<Context> m_context;
        QByteArray m_plain;
        qsizetype m_decrypted = 0; // how much of m_plain went through the keystream
        char m_group[4] {};
        int m_held = 0; // characters of a group of four not yet complete
        qsizetype m_chars = 0;
        bool m_padded = false; // a group with "=" came: only the end may follow
        bool m_invalid = false;
    };

    // Encrypts one message handed over in pieces straight into its Base64 text, without joining the plaintext
    // first: a big answer is made of many record texts. The plaintext's size must be known up front.
    class Writer
    {
    public:
        Writer(const PayloadCipher& cipher, const QString& keyText, size_t plaintextSize);
        ~Writer();
        void add(std::string_view piece);
        // The Base64 ciphertext, the same text as encrypt() gives for the pieces joined.
        std::string finish();

    private:
        void flush();

        struct Context;
        std::unique_ptr<Context> m_context;
        std::string m_out;
        std::string m_stage; // whole blocks of three, encoded as one piece of the text
        size_t m_size;
        size_t m_added = 0;
        size_t m_written = 0;
    };

    const QByteArray& iv() const { return m_iv; }

private:
    QByteArray m_iv;
};
