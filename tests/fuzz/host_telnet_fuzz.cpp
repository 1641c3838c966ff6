// The telnet filter on arbitrary input, as a server and as a passive end:
// no crash, data never longer than the input, replies bounded by it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pc/linux/telnet_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using pc::linux_lines::TelnetFilter;
  for (TelnetFilter::Role role : {TelnetFilter::Role::Passive, TelnetFilter::Role::Server}) {
    TelnetFilter filter(role);
    const std::string opening = filter.Opening();
    std::string out, reply;
    // Fed in two pieces, so that state carried across reads is exercised.
    const size_t half = size / 2;
    filter.Receive(data, half, out, reply);
    filter.Receive(data + half, size - half, out, reply);
    // Each answer takes a three-byte command; data only shrinks.
    if (out.size() > size || reply.size() > size) std::abort();
    if (role == TelnetFilter::Role::Passive && !reply.empty()) std::abort();
  }
  return 0;
}
