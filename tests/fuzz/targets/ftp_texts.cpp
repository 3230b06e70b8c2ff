// The FTP reply texts the client reads numbers and names from: the PASV reply's port and the PWD reply's
// quoted folder.
// Promises: a port is never 0 and is read back from a plain PASV reply naming it; a folder written back in
// the quoted form (quotes doubled) reads back as the same folder.
#include <string>

#include "fuzz_check.h"
#include "platform/ftp/ftp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = qd::fuzz::as_text(data, size);
  if (auto port = qd::ftp::passive_port(text)) {
    QD_FUZZ_CHECK(*port != 0);
    const std::string plain = "Entering Passive Mode (127,0,0,1," + std::to_string(*port / 256) + "," +
                              std::to_string(*port % 256) + ").";
    QD_FUZZ_CHECK(qd::ftp::passive_port(plain) == port);
  }
  if (auto folder = qd::ftp::quoted_folder(text)) {
    std::string quoted = "\"";
    for (char c : *folder) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    quoted += "\" is the current directory";
    QD_FUZZ_CHECK(qd::ftp::quoted_folder(quoted) == folder);
  }
  return 0;
}
