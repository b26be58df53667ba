// nv_trust_root.exe: adds the local test service's CA (ca.der in the service
// state of $NV_BUILD_DIR) to the local machine's ROOT store of the prefix it
// runs in, as the tests do, so that the demo's prefix trusts the service.
// 0 when the CA is trusted, 1 otherwise.
#include "tests/wsclient/soap_test_service.h"

int wmain() { return nvtest::TrustSoapServiceCa() ? 0 : 1; }
