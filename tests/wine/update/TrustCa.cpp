// korvalin_trust_ca.exe <certificate.der> [remove]: adds a test CA certificate to the current
// user's ROOT store, which Wine keeps in the prefix's registry, so WinHTTP in that prefix (and
// only there) accepts a local test server's certificate signed by it; with "remove" takes it
// out again. Exit 0 when done. A tool of the tests, never shipped.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string_view>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  const bool remove = argc == 3 && std::wstring_view(argv[2]) == L"remove";
  if (argc != 2 && !remove) {
    std::fputs("usage: korvalin_trust_ca.exe <certificate.der> [remove]\n", stderr);
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open the certificate: %lu\n", GetLastError());
    return 3;
  }
  std::vector<BYTE> der(64 * 1024);
  DWORD size = 0;
  const BOOL read = ReadFile(file, der.data(), static_cast<DWORD>(der.size()), &size, nullptr);
  CloseHandle(file);
  if (!read || size == 0 || size == der.size()) {
    std::fputs("cannot read the certificate\n", stderr);
    return 3;
  }
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
  if (!store) {
    std::fprintf(stderr, "cannot open the ROOT store: %lu\n", GetLastError());
    return 4;
  }
  if (remove) {
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    PCCERT_CONTEXT found =
        wanted ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr) : nullptr;
    if (wanted) CertFreeCertificateContext(wanted);
    const BOOL deleted = found && CertDeleteCertificateFromStore(found);  // frees `found`
    CertCloseStore(store, 0);
    return deleted ? 0 : 6;
  }
  const BOOL added =
      CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const DWORD error = GetLastError();
  CertCloseStore(store, 0);
  if (!added) {
    std::fprintf(stderr, "cannot add the certificate: 0x%lx\n", error);
    return 5;
  }
  return 0;
}
