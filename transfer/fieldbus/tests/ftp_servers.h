#pragma once

// The real FTP servers of test_support with the fieldbus tests' own helpers.

#include "fieldbus_fixture.h"
#include "test_support/ftp_servers.h"

namespace fieldbus_test {

using tarvo_test::ListenLoopback;
using tarvo_test::PyftpdServer;
using tarvo_test::VsftpdServer;

}  // namespace fieldbus_test
