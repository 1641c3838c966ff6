// STUB: placeholder until the test line is written.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "pc/test_pc.h"

namespace testpc {
void AttachLine(int port) {}
void LineReceive(const std::string& bytes) {}
std::string LineTakeSent() { return {}; }
void SetCarrier(bool on) {}
void SetCts(bool on) {}
bool LineDtr() { return {}; }
bool LineRts() { return {}; }
}
