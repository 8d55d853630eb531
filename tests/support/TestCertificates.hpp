#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quorvel::testing {

// A certificate and its private key, both PEM.
struct TlsIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
};

// A private certificate authority made at test time (P-256 keys, valid from
// an hour ago for a day). Its certificate is written to caFile(), which a
// client under test trusts instead of the system's authorities.
class TestCertificateAuthority {
public:
    // Writes folder/<name>-ca.pem (the folder must exist).
    explicit TestCertificateAuthority(const std::string& folder, const std::string& name = "test");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& caFile() const { return caFile_; }
    const std::string& caPem() const { return caPem_; }

    // A server certificate for these DNS names, plus 127.0.0.1 and ::1.
    TlsIdentity issue(const std::vector<std::string>& dnsNames) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string caFile_;
    std::string caPem_;
};

}  // namespace quorvel::testing
