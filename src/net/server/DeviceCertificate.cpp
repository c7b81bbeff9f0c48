/*
 * Keeps the device's TLS key and self-signed certificate as PEM files in a folder, and hands them
 * out together with the certificate's DER form, its fingerprint and the public key's SHA-256.
 * ensure reads the key and makes a new P-256 key when it is missing or of another kind, removing
 * the old certificate with it. The certificate is kept only while it matches the key, carries
 * exactly the wanted names and has more than 30 days left; otherwise a new one is made and signed.
 * Names are compared in the sorted, deduplicated form that both subjectNames and namesIn produce.
 * OpenSSL handles live in unique_ptrs, and every failure throws runtime_error.
 */
#include "DeviceCertificate.h"

#include "net/transport/CertificateFingerprint.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QtEndian>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

constexpr long kValidDays = 3650; // a device keeps its identity for years; the pin, not an expiry, guards it
// A certificate is renewed once 30 days or fewer remain.
constexpr long kRenewWithinDays = 30;

// Wraps an OpenSSL free function in a type, so the unique_ptr frees the handle on every exit,
// including a throw from fail.
template<class T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Names = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;

// Every failure of this file ends here, with a common prefix on the message.
[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string("device certificate: ") + what);
}

// A read-only memory BIO over the array's bytes. Both callers keep the array alive for as long as
// the BIO.
Bio readable(const QByteArray& bytes)
{
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// Copies what was written to a memory BIO; the BIO keeps its own buffer, which is freed with it.
QByteArray drain(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, qsizetype(size));
}

// Empty bytes give a null key without calling OpenSSL; unreadable PEM also gives null. Either way
// ensure then makes a new key.
Key readKey(const QByteArray& pem)
{
    if (pem.isEmpty())
        return {};
    auto bio = readable(pem);
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Certificate readCertificate(const QByteArray& pem)
{
    if (pem.isEmpty())
        return {};
    auto bio = readable(pem);
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// True only for an EC key on the group OpenSSL calls "prime256v1", which is P-256.
bool isP256(EVP_PKEY* key)
{
    char group[64] = {};
    size_t length = 0;
    return EVP_PKEY_is_a(key, "EC") && EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &length) == 1
        && std::string_view(group, length) == "prime256v1";
}

// Reads at most 1 MiB. A missing or unreadable file gives empty bytes, which the readers treat as
// absent.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1024 * 1024);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes a temporary file of mode 0600 beside the target and renames it whole into place.
    QSaveFile file(path);
    // Any failing step throws before commit, and QSaveFile then discards its temporary, so the old
    // file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit())
        fail("cannot write into the data folder");
}

// Collects the DNS and IP subject alternative names; other kinds are ignored, and so are addresses
// that are neither 4 nor 16 bytes long.
QStringList namesIn(X509* certificate)
{
    QStringList names;
    Names list(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    if (!list)
        return names;
    for (int i = 0; i < sk_GENERAL_NAME_num(list.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(list.get(), i);
        if (name->type == GEN_DNS) {
            const ASN1_IA5STRING* text = name->d.dNSName;
            names << QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                         ASN1_STRING_length(text));
        } else if (name->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* bytes = name->d.iPAddress;
            const auto* data = ASN1_STRING_get0_data(bytes);
            if (ASN1_STRING_length(bytes) == 4)
                names << QHostAddress(qFromBigEndian<quint32>(data)).toString();
            else if (ASN1_STRING_length(bytes) == 16)
                names << QHostAddress(data).toString();
        }
    }
    // Sorted and deduplicated like subjectNames, so ensure can compare the two lists with ==.
    names.sort();
    names.removeDuplicates();
    return names;
}

// Days left until the certificate's end; negative once it has passed.
int daysLeft(X509* certificate)
{
    int days = 0;
    int seconds = 0;
    // With a null start time the difference is measured from now. A failure gives -1, which is
    // never above kRenewWithinDays, so the certificate is made again.
    if (ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(certificate)) != 1)
        return -1;
    return days;
}

Key makeKey()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key)
        fail("cannot make an ECDSA P-256 key");
    return key;
}

// Builds and signs an X.509 v3 certificate for the key, naming itself as issuer.
Certificate makeCertificate(EVP_PKEY* key, const QStringList& names)
{
    Certificate certificate(X509_new());
    if (!certificate)
        fail("out of memory");
    // The version field holds 2 for X.509 v3, which extensions need.
    X509_set_version(certificate.get(), 2);
    // 16 random bytes, with the top bit cleared so that the DER integer is positive.
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        fail("no random bytes");
    serial[0] &= 0x7f; // a positive serial number
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> number(BN_bin2bn(serial, sizeof serial, nullptr));
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get()));
    // notBefore lies an hour in the past, so a client whose clock runs slightly behind still
    // accepts a fresh certificate.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60 * 60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidDays * 24 * 60 * 60);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("qingwu"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("zava"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), subject);

    // Each name becomes "IP:" plus the name when QHostAddress parses it, and "DNS:" plus the name
    // otherwise: ("::1", "localhost") gives "IP:::1,DNS:localhost".
    QStringList entries;
    for (const QString& name : names) {
        const bool isAddress = !QHostAddress(name).isNull();
        entries << (isAddress ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + name;
    }
    // No configuration database is used; the certificate serves as both issuer and subject for the
    // extension context.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    const auto add = [&](int nid, const QByteArray& value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
        if (!extension)
            fail("cannot describe the certificate's names");
        // X509_add_ext adds its own copy, so this one is freed right after.
        X509_add_ext(certificate.get(), extension, -1);
        X509_EXTENSION_free(extension);
    };
    add(NID_subject_alt_name, entries.join(QLatin1Char(',')).toUtf8());
    // Marks the certificate as not a CA, limits its key to signatures and its use to TLS servers.
    add(NID_basic_constraints, "critical,CA:FALSE");
    add(NID_key_usage, "critical,digitalSignature");
    add(NID_ext_key_usage, "serverAuth");
    // X509_sign gives the signature's size, so 0 means failure.
    if (X509_sign(certificate.get(), key, EVP_sha256()) == 0)
        fail("cannot sign the certificate");
    return certificate;
}

} // namespace

QStringList DeviceCertificate::subjectNames(const QStringList& names)
{
    QStringList result { QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1") };
    for (QString name : names) {
        name = name.trimmed();
        // Brackets are taken off, as for an IPv6 host written in a URL.
        if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
            name = name.mid(1, name.size() - 2);
        const QHostAddress address(name);
        if (!address.isNull())
            result << address.toString(); // one spelling per address, as it reads back from a certificate
        else if (!name.isEmpty())
            result << name.toLower();
    }
    result.sort();
    result.removeDuplicates();
    return result;
}

QStringList DeviceCertificate::namesOf(const QByteArray& certificatePem)
{
    auto certificate = readCertificate(certificatePem);
    return certificate ? namesIn(certificate.get()) : QStringList();
}

DeviceCertificate::Identity DeviceCertificate::ensure(const QString& folder, const QStringList& names)
{
    const QDir dir(folder);
    // The folder and any missing parents are made first.
    if (!dir.exists() && !QDir().mkpath(folder))
        fail("cannot make the data folder");
    const QString keyPath = dir.filePath(QString::fromLatin1(kKeyFile));
    const QString certificatePath = dir.filePath(QString::fromLatin1(kCertificateFile));
    const QStringList wanted = subjectNames(names);

    QByteArray keyPem = readFile(keyPath);
    Key key = readKey(keyPem);
    // A new key invalidates any certificate, so the old certificate file is removed, and the read
    // below then finds nothing and makes one.
    if (!key || !isP256(key.get())) {
        key = makeKey();
        Bio out(BIO_new(BIO_s_mem()));
        if (PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
            fail("cannot write the key");
        keyPem = drain(out.get());
        writeFile(keyPath, keyPem);
        QFile::remove(certificatePath); // made for another key
    }

    QByteArray certificatePem = readFile(certificatePath);
    Certificate certificate = readCertificate(certificatePem);
    // X509_check_private_key confirms that the certificate carries this key's public half.
    const bool current = certificate && X509_check_private_key(certificate.get(), key.get()) == 1
        && namesIn(certificate.get()) == wanted && daysLeft(certificate.get()) > kRenewWithinDays;
    if (!current) {
        certificate = makeCertificate(key.get(), wanted);
        Bio out(BIO_new(BIO_s_mem()));
        if (PEM_write_bio_X509(out.get(), certificate.get()) != 1)
            fail("cannot write the certificate");
        certificatePem = drain(out.get());
        writeFile(certificatePath, certificatePem);
    }
    // Files an older or looser umask left readable by others are tightened on every use.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Errors are ignored here; the files were written, or were read, just above.
    QFile::setPermissions(keyPath, ownerOnly);
    QFile::setPermissions(certificatePath, ownerOnly);

    // The DER form is taken from the certificate in memory, whether it was read or just made, and
    // the fingerprint is computed over it.
    Identity identity;
    identity.certificatePem = certificatePem;
    identity.privateKeyPem = keyPem;
    // With a null output pointer, i2d allocates the buffer itself; it is freed with OPENSSL_free.
    unsigned char* der = nullptr;
    const int derLength = i2d_X509(certificate.get(), &der);
    if (derLength <= 0)
        fail("cannot encode the certificate");
    identity.certificateDer = QByteArray(reinterpret_cast<const char*>(der), derLength);
    OPENSSL_free(der);
    identity.fingerprint = CertificateFingerprint::of(identity.certificateDer);
    unsigned char* spki = nullptr;
    // The hash covers the public key only, so it stays the same across renewals, because the key
    // does.
    const int spkiLength = i2d_PUBKEY(key.get(), &spki);
    if (spkiLength <= 0)
        fail("cannot encode the public key");
    identity.spkiSha256 = QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(spki), spkiLength),
                                                   QCryptographicHash::Sha256);
    OPENSSL_free(spki);
    return identity;
}
