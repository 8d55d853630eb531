/*
 * Makes a throwaway certificate authority and server certificates with OpenSSL, for TLS tests
 * against a local server. The authority signs itself once in its constructor and writes its
 * certificate to a file; issue then signs a fresh key's certificate with the authority's key. Both
 * go through the same steps: fill in the fields, set the issuer, add the extensions, and sign
 * last, because the signature covers everything before it.
 */
#include "tests/support/TestCertificates.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "tests/support/TempHome.hpp"

namespace quorvel::testing {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("test certificate: ") + what);
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() {
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    if (!key) {
        fail("no key");
    }
    return key;
}

// The context names subject and issuer because values such as "hash" and "keyid" are computed from
// those certificates. X509_add_ext stores a copy, so the extension is freed here; -1 appends it.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext || !X509_add_ext(cert, ext, -1)) {
        fail("extension");
    }
    X509_EXTENSION_free(ext);
}

// Leaves the issuer, the extensions and the signature to the caller. The certificate takes its own
// reference to the key, so the caller still owns the one it passed.
Cert newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
    Cert cert(X509_new(), &X509_free);
    // Versions count from zero: 2 means X.509 v3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return cert;
}

std::string pem(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    // The data belongs to the BIO and has no terminating zero, so it is copied by length before
    // the BIO is freed.
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    // No cipher and no passphrase: the key is written unencrypted.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

struct TestCertificateAuthority::Keys {
    Key key{nullptr, &EVP_PKEY_free};
    Cert cert{nullptr, &X509_free};
    // The authority itself has serial 1. Serials must be unique per issuer, so issue counts up
    // from 2.
    mutable long serial = 2;
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& folder,
                                                   const std::string& name)
    : keys_(std::make_unique<Keys>()) {
    keys_->key = newKey();
    keys_->cert = newCertificate(keys_->key.get(), name + " test authority", 1);
    // Issuer equal to subject makes this a self-signed root.
    X509_set_issuer_name(keys_->cert.get(), X509_get_subject_name(keys_->cert.get()));
    addExtension(keys_->cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(keys_->cert.get(), keys_->cert.get(), NID_key_usage,
                 "critical,keyCertSign,cRLSign");
    // The "keyid" of issued certificates is taken from this identifier, so it must be in place
    // before issue runs.
    addExtension(keys_->cert.get(), keys_->cert.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(keys_->cert.get(), keys_->key.get(), EVP_sha256())) {
        fail("signing the authority");
    }
    caPem_ = pem(keys_->cert.get());
    caFile_ = folder + "/" + name + "-ca.pem";
    writeFile(caFile_, caPem_);
}

// Defined here because unique_ptr can delete Keys only where the type is complete.
TestCertificateAuthority::~TestCertificateAuthority() = default;

TlsIdentity TestCertificateAuthority::issue(const std::vector<std::string>& dnsNames) const {
    Key key = newKey();
    std::string commonName = dnsNames.empty() ? "localhost" : dnsNames.front();
    Cert cert = newCertificate(key.get(), commonName, keys_->serial++);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(keys_->cert.get()));
    std::string names;
    for (const auto& dns : dnsNames) {
        names += "DNS:" + dns + ",";
    }
    names += "IP:127.0.0.1,IP:::1";
    addExtension(cert.get(), keys_->cert.get(), NID_subject_alt_name, names);
    addExtension(cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), keys_->cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), keys_->cert.get(), NID_authority_key_identifier, "keyid");
    if (!X509_sign(cert.get(), keys_->key.get(), EVP_sha256())) {
        fail("signing the server certificate");
    }
    return TlsIdentity{pem(cert.get()), pem(key.get())};
}

}  // namespace quorvel::testing
