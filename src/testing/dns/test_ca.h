#ifndef VNTL_TESTING_DNS_TEST_CA_H_
#define VNTL_TESTING_DNS_TEST_CA_H_

#include <openssl/ssl.h>

#include <string>
#include <vector>

namespace vntl::testing {

struct KeyCert {
  std::string key_pem;
  std::string cert_pem;
};

// TestCA is a certificate authority made at test time (an EC P-256 key and
// a self-signed certificate); nothing is read from or kept on disk unless
// WriteCertFile is called. Failures end the test binary with a message.
// A TLS server context that presents kc; the caller frees it with
// SSL_CTX_free. Failures end the test binary with a message.
SSL_CTX* NewServerContext(const KeyCert& kc);

class TestCA {
 public:
  explicit TestCA(const std::string& common_name = "Vantrel Test CA");

  const std::string& cert_pem() const { return ca_.cert_pem; }

  // A server certificate valid for the given host names and IP addresses
  // (subjectAltName entries), signed by this CA.
  KeyCert Issue(const std::vector<std::string>& dns_names, const std::vector<std::string>& ips) const;

  // Writes the CA certificate as PEM to dir/name and returns the path, for
  // SSL_CERT_FILE or a client's CA file setting.
  std::string WriteCertFile(const std::string& dir, const std::string& name = "test-ca.pem") const;

 private:
  KeyCert ca_;
};

}  // namespace vntl::testing

#endif  // VNTL_TESTING_DNS_TEST_CA_H_
