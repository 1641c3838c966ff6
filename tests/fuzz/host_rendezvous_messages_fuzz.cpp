// The rendezvous messages on any bytes: the door's request parser and the
// client's report and answer parsers never crash, accept only what they
// promise (a report's caller has no controls, its activity is lower-case
// letters), and what a report parser accepts formats back to a message
// that parses to the same report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pc/linux/rendezvous_messages.h"

using namespace pc::rendezvous;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);

  const Request request = ParseRequest(message);
  if (request != Request::kInvalid && message != RequestText(request)) std::abort();

  NodeReport report;
  if (ParseReport(message, report)) {
    for (char c : report.caller) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 32 || b == 127) std::abort();
    }
    if (report.doing.empty()) std::abort();
    for (char c : report.doing) {
      if (c < 'a' || c > 'z') std::abort();
    }
    NodeReport again;
    if (!ParseReport(FormatReport(report), again)) std::abort();
    if (again.node != report.node || again.pid != report.pid || again.minutesOn != report.minutesOn ||
        again.minutesLeft != report.minutesLeft || again.doing != report.doing || again.caller != report.caller) {
      std::abort();
    }
  }

  std::string where;
  const AttachAnswer answer = ParseAttachAnswer(message, where);
  if (answer == AttachAnswer::kInvalid && !where.empty()) std::abort();
  for (char c : where) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) std::abort();
  }
  if (answer != AttachAnswer::kInvalid) {
    std::string whereAgain;
    if (ParseAttachAnswer(FormatAttachAnswer(answer, where), whereAgain) != answer || whereAgain != where) {
      std::abort();
    }
  }
  return 0;
}
