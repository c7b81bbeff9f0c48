/*
 * Encrypts and decrypts message payloads with AES in CTR mode, using a fixed IV held by each
 * instance; PKCS #7 padding is added before the keystream and checked after it. keyFor turns a key
 * text into key bytes, whose UTF-8 length picks AES-128, -192 or -256 in cipherFor; keystreamFor
 * then sets up an EVP context that xorKeystream advances in place. The one-shot methods build a
 * fresh context per call and wrap the bytes in Base64. Reader and Writer keep one context across
 * many add calls, so the keystream continues where the previous piece stopped, and each ends with
 * finish, which checks and removes or adds the padding. Reader decodes Base64 itself, four
 * characters at a time, and completes a group split across pieces from m_group before decoding it.
 */
#include "PayloadCipher.h"

#include <algorithm>
#include <array>
#include <memory>
#include <openssl/evp.h>
#include <stdexcept>

namespace {

// The AES block size in bytes; the padding length, the ciphertext size check and the Writer's
// staging size are all measured in it.
constexpr int kBlock = 16;
// The length, in UTF-16 units, that keyFor pads or cuts a key text to; its UTF-8 form is 32 bytes
// only when every unit is ASCII.
constexpr int kKeyChars = 32;

// Chooses the AES variant from the key's byte count; a 32-unit key text holding one two-byte UTF-8
// character gives 33 bytes and reaches the default branch.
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

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Returns an owned context positioned at the start of the keystream for this key and IV; the
// unique_ptr frees the context on every exit, including when EVP_EncryptInit_ex fails after
// allocation.
CipherContext keystreamFor(const QByteArray& key, const QByteArray& iv)
{
    const EVP_CIPHER* cipher = cipherFor(key);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx
        || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(iv.constData()))
            != 1)
        throw std::runtime_error("cannot set up AES-CTR");
    return ctx;
}

// XORs the next bytes of the keystream into `data`, where it lies: CTR needs no padding and keeps its place in
// the keystream from one call to the next.
void xorKeystream(EVP_CIPHER_CTX* ctx, unsigned char* data, size_t size)
{
    // Runs are capped at 2^30 bytes so that the length passed to EVP_EncryptUpdate fits in an int;
    // a 3 GiB buffer goes through in three calls, and the counter carries on across them.
    constexpr size_t kMaxRun = size_t(1) << 30; // EVP counts in int
    for (size_t done = 0; done < size;) {
        const int run = int(std::min(kMaxRun, size - done));
        int written = 0;
        // The update is in place, with input and output the same buffer; in CTR every input byte
        // yields one output byte, so any other count is treated as failure.
        if (EVP_EncryptUpdate(ctx, data + done, &written, data + done, run) != 1 || written != run)
            throw std::runtime_error("AES-CTR failed");
        done += size_t(run);
    }
}

// CTR is its own inverse: the same keystream XOR encrypts and decrypts.
QByteArray applyKeystream(const QByteArray& key, const QByteArray& iv, QByteArray data)
{
    // A fresh context per call restarts the keystream at the IV, so every one-shot message is
    // processed from the counter start.
    const CipherContext ctx = keystreamFor(key, iv);
    xorKeystream(ctx.get(), reinterpret_cast<unsigned char*>(data.data()), size_t(data.size()));
    return data;
}

// Checks and removes the PKCS #7 padding of a decrypted message.
void unpad(QByteArray& plain)
{
    // The last byte gives the padding length; both callers have already required a positive
    // multiple of 16, so back() exists and at least pad bytes are there to check.
    const int pad = static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > kBlock)
        throw std::runtime_error("the decrypted text does not end in valid padding");
    // Each of the last pad bytes must hold the value pad: a text ending 03 03 03 loses three
    // bytes, while one ending 02 03 is refused.
    for (qsizetype i = plain.size() - pad; i < plain.size(); ++i) {
        if (static_cast<unsigned char>(plain[i]) != pad)
            throw std::runtime_error("the decrypted text does not end in valid padding");
    }
    plain.chop(pad);
}

void checkWholeBlocks(qsizetype size)
{
    // Padded plaintext is never empty, so an empty ciphertext is refused along with a ragged one:
    // 48 bytes pass, while 47 or 0 throw.
    if (size == 0 || size % kBlock != 0)
        throw std::runtime_error("the ciphertext is " + std::to_string(size)
                                 + " bytes long, not a positive multiple of 16");
}

constexpr size_t base64Size(size_t bytes)
{
    // Base64 characters for a byte count, with the last group padded: 16 bytes give (18 / 3) * 4 =
    // 24, and 48 give 64.
    return (bytes + 2) / 3 * 4;
}

} // namespace

// Both lengths must be 16: the QString counts UTF-16 units and the UTF-8 form counts bytes, and
// the two agree only when every character is ASCII.
PayloadCipher::PayloadCipher(const QString& iv)
    : m_iv(iv.toUtf8())
{
    if (m_iv.size() != kBlock || iv.size() != kBlock)
        throw std::invalid_argument("the IV must be 16 ASCII characters");
}

// Texts of 32 units or more are cut to their first 32, and shorter ones get leading zeros: the key
// text "abc" becomes 29 zeros followed by "abc".
QByteArray PayloadCipher::keyFor(const QString& keyText)
{
    if (keyText.size() >= kKeyChars)
        return keyText.left(kKeyChars).toUtf8();
    return (QString(kKeyChars - keyText.size(), QLatin1Char('0')) + keyText).toUtf8();
}

QByteArray PayloadCipher::encryptBytes(const QString& keyText, const QByteArray& plaintext) const
{
    const QByteArray key = keyFor(keyText);
    // Always 1 to 16 padding bytes: a 20-byte plaintext gets 12 bytes of value 12, and a 32-byte
    // one gets a whole extra block of 16s.
    const int pad = kBlock - int(plaintext.size() % kBlock);
    QByteArray padded = plaintext;
    padded.append(pad, char(pad));
    return applyKeystream(key, m_iv, std::move(padded));
}

QByteArray PayloadCipher::decryptBytes(const QString& keyText, const QByteArray& ciphertext) const
{
    const QByteArray key = keyFor(keyText);
    checkWholeBlocks(ciphertext.size());
    QByteArray plain = applyKeystream(key, m_iv, ciphertext);
    unpad(plain);
    return plain;
}

QString PayloadCipher::encrypt(const QString& keyText, const QString& plaintext) const
{
    // The plaintext goes in as UTF-8, and the Base64 that comes out is pure ASCII, so fromLatin1
    // maps it one character to one byte.
    return QString::fromLatin1(encryptBytes(keyText, plaintext.toUtf8()).toBase64());
}

QString PayloadCipher::decrypt(const QString& keyText, const QString& ciphertext) const
{
    // With the abort option, any character outside the alphabet or a misplaced "=" gives an empty
    // result; lengths not a multiple of four and characters above 127 are refused below as well.
    auto decoded = QByteArray::fromBase64Encoding(ciphertext.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || ciphertext.size() % 4 != 0)
        throw std::runtime_error("the ciphertext is not valid Base64");
    for (QChar c : ciphertext) {
        if (c.unicode() > 127)
            throw std::runtime_error("the ciphertext is not valid Base64");
    }
    // fromUtf8 replaces malformed sequences instead of failing, so a wrong key yields replacement
    // characters once the padding happens to check out.
    return QString::fromUtf8(decryptBytes(keyText, *decoded));
}

QByteArray PayloadCipher::decryptBase64(const QString& keyText, const QByteArray& ciphertext) const
{
    // The text's length lets the Reader reserve about three quarters of it for the plaintext; the
    // whole text is then added as a single piece.
    Reader reader(*this, keyText, ciphertext.size());
    reader.add(ciphertext);
    return reader.finish();
}

namespace {

// The value of each Base64 character; 0xFF for everything else, "=" included.
constexpr auto kBase64Values = [] {
    // Everything starts at 0xFF, so that any byte outside the alphabet has its top bit set and is
    // caught by one mask test in decode.
    std::array<unsigned char, 256> table {};
    table.fill(0xFF);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char v = 0; v < 64; ++v)
        table[static_cast<unsigned char>(alphabet[v])] = v;
    return table;
}();

} // namespace

struct PayloadCipher::Reader::Context
{
    CipherContext ctx { nullptr, EVP_CIPHER_CTX_free };
};

PayloadCipher::Reader::Reader(const PayloadCipher& cipher, const QString& keyText, qsizetype expectedChars)
    : m_context(std::make_unique<Context>())
{
    // The context is keyed once for the whole message, so successive add calls draw consecutive
    // keystream bytes.
    m_context->ctx = keystreamFor(keyFor(keyText), cipher.m_iv);
    // Four characters give at most three bytes: 64 expected characters reserve 48.
    if (expectedChars > 0)
        m_plain.reserve(expectedChars / 4 * 3);
}

// Defaulted here, where Context is complete, because the unique_ptr member needs the full type to
// delete it.
PayloadCipher::Reader::~Reader() = default;

void PayloadCipher::Reader::add(QByteArrayView piece)
{
    // Characters are counted before any early return, so finish can check the total length even
    // after the text was found invalid.
    m_chars += piece.size();
    if (m_invalid || piece.isEmpty())
        return;
    const char* p = piece.data();
    qsizetype left = piece.size();
    // A group left incomplete by the previous piece is topped up first; if this piece is too short
    // to finish it, everything waits for the next piece.
    if (m_held > 0) {
        while (m_held < 4 && left > 0) {
            m_group[m_held++] = *p++;
            --left;
        }
        if (m_held < 4)
            return;
        m_held = 0;
        decode(m_group, 4);
    }
    // Decodes the largest run of whole groups straight from the piece and holds the 0 to 3
    // characters after it: 10 remaining characters decode 8 and hold 2.
    const qsizetype whole = left / 4 * 4;
    decode(p, whole);
    for (qsizetype i = whole; i < left; ++i)
        m_group[m_held++] = p[i];
    // Through the keystream as it comes; a partial block waits, CTR keeps its place either way.
    if (!m_invalid) {
        // Only the bytes that decode appended since the last pass are XORed, from offset
        // m_decrypted to the end, so no byte goes through the keystream twice.
        xorKeystream(m_context->ctx.get(), reinterpret_cast<unsigned char*>(m_plain.data()) + m_decrypted,
                     size_t(m_plain.size() - m_decrypted));
        m_decrypted = m_plain.size();
    }
}

// Decodes whole groups of four characters; "=" may only pad the last group, as Qt's strict decoding has it.
void PayloadCipher::Reader::decode(const char* from, qsizetype chars)
{
    if (m_invalid || chars == 0)
        return;
    // Once a padded group has been decoded, any further group makes the text invalid.
    if (m_padded) {
        m_invalid = true;
        return;
    }
    const qsizetype at = m_plain.size();
    // Room for three bytes per group up front; a padded last group writes one or two, and the
    // resize at the end trims the rest.
    m_plain.resize(at + chars / 4 * 3);
    auto* out = reinterpret_cast<unsigned char*>(m_plain.data()) + at;
    const auto* in = reinterpret_cast<const unsigned char*>(from);
    const auto* end = in + chars;
    for (; in != end; in += 4) {
        const unsigned a = kBase64Values[in[0]], b = kBase64Values[in[1]], c = kBase64Values[in[2]],
                       d = kBase64Values[in[3]];
        // Every alphabet value is below 64, so the top bit is set only when some character is
        // outside the alphabet or is "=".
        if (((a | b | c | d) & 0x80) == 0) {
            *out++ = static_cast<unsigned char>(a << 2 | b >> 4);
            *out++ = static_cast<unsigned char>(b << 4 | c >> 2);
            *out++ = static_cast<unsigned char>(c << 6 | d);
            continue;
        }
        // Padding: "xx==" or "xxx=", and nothing after it.
        const bool twoPads = c == 0xFF && in[2] == '=' && d == 0xFF && in[3] == '=';
        const bool onePad = c != 0xFF && d == 0xFF && in[3] == '=';
        // The first two characters must always be valid, and the padded group must be the last of
        // this run; a padded group in an earlier call is caught by m_padded.
        if ((a | b) & 0x80 || !(twoPads || onePad) || in + 4 != end) {
            m_invalid = true;
            return;
        }
        *out++ = static_cast<unsigned char>(a << 2 | b >> 4);
        if (onePad)
            *out++ = static_cast<unsigned char>(b << 4 | c >> 2);
        m_padded = true;
    }
    m_plain.resize(out - reinterpret_cast<unsigned char*>(m_plain.data()));
}

QByteArray PayloadCipher::Reader::finish()
{
    // A held partial group, or a total length that is not a multiple of four, means the text
    // stopped in the middle of a group.
    if (m_invalid || m_held != 0 || m_chars % 4 != 0)
        throw std::runtime_error("the ciphertext is not valid Base64");
    checkWholeBlocks(m_plain.size());
    QByteArray plain = std::move(m_plain);
    unpad(plain);
    // Valid UTF-8 is returned as it is; anything else takes the QString round trip, so the bytes
    // match what decrypt() returns.
    if (!plain.isValidUtf8())
        return QString::fromUtf8(plain).toUtf8(); // malformed sequences become U+FFFD
    // QString::fromUtf8 drops a byte order mark at the start; so does this.
    if (plain.startsWith("\xEF\xBB\xBF"))
        plain.remove(0, 3);
    return plain;
}

struct PayloadCipher::Writer::Context
{
    CipherContext ctx { nullptr, EVP_CIPHER_CTX_free };
};

namespace {

// Whole blocks of the cipher and whole groups of Base64 at once, so that the pieces of text join seamlessly.
constexpr size_t kStageBytes = 3 * kBlock * 1024;

} // namespace

PayloadCipher::Writer::Writer(const PayloadCipher& cipher, const QString& keyText, size_t plaintextSize)
    : m_context(std::make_unique<Context>())
    , m_size(plaintextSize)
{
    m_context->ctx = keystreamFor(keyFor(keyText), cipher.m_iv);
    // The next multiple of 16 above the plaintext size, a full block more when the size is already
    // a multiple: 20 bytes give 32, and 32 give 48.
    const size_t padded = plaintextSize / kBlock * kBlock + kBlock;
    // m_out is sized once to the final Base64 length, so flush writes into place and finish
    // returns it without growing it.
    m_out.resize(base64Size(padded));
    m_stage.reserve(std::min(kStageBytes, padded));
}

PayloadCipher::Writer::~Writer() = default;

void PayloadCipher::Writer::add(std::string_view piece)
{
    m_added += piece.size();
    // Counted before staging, so a piece that would run past the announced size throws before any
    // of it is kept.
    if (m_added > m_size)
        throw std::logic_error("the message is longer than announced");
    while (!piece.empty()) {
        // A full stage is 49152 bytes, divisible by both 16 and 3, so it encodes without "=" and
        // the next stage's characters follow on directly.
        const size_t take = std::min(piece.size(), kStageBytes - m_stage.size());
        m_stage.append(piece.substr(0, take));
        piece.remove_prefix(take);
        if (m_stage.size() == kStageBytes)
            flush();
    }
}

void PayloadCipher::Writer::flush()
{
    auto* bytes = reinterpret_cast<unsigned char*>(m_stage.data());
    // The stage is encrypted in place and then encoded; the context carries the counter into the
    // next stage.
    xorKeystream(m_context->ctx.get(), bytes, m_stage.size());
    const size_t chars = base64Size(m_stage.size());
    if (m_written + chars > m_out.size())
        throw std::logic_error("the message is longer than announced");
    // EVP_EncodeBlock ends with a NUL, which lands on the next piece's place or on the string's own terminator.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(m_out.data()) + m_written, bytes, int(m_stage.size()));
    m_written += chars;
    m_stage.clear();
}

std::string PayloadCipher::Writer::finish()
{
    if (m_added != m_size)
        throw std::logic_error("the message is shorter than announced");
    // The same 1-to-16-byte padding as encryptBytes, so the joined pieces give the same text as
    // encrypt().
    const int pad = kBlock - int(m_size % kBlock);
    const std::string padding(static_cast<size_t>(pad), static_cast<char>(pad));
    std::string_view rest = padding;
    while (!rest.empty()) {
        const size_t take = std::min(rest.size(), kStageBytes - m_stage.size());
        m_stage.append(rest.substr(0, take));
        rest.remove_prefix(take);
        // Inside the loop a full stage is flushed only while padding remains, so the final stage,
        // even a full one, is flushed once below.
        if (m_stage.size() == kStageBytes && !rest.empty())
            flush();
    }
    if (!m_stage.empty())
        flush();
    return std::move(m_out);
}
