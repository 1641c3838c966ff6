// AttachComHandle on the test PC: the door kit's call is recorded, answered
// as the test says, and a port that gets its line has the test line.
#include <vector>

#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace testpc {

namespace {

int answer = 0;
std::vector<ComHandleCall> calls;

}  // namespace

void SetComHandleAnswer(int dosError) { answer = dosError; }
const std::vector<ComHandleCall>& ComHandleCalls() { return calls; }
void ResetComHandles() {
  answer = 0;
  calls.clear();
}

}  // namespace testpc

int AttachComHandle(int16_t port, int32_t handle, ComHandleKind kind) {
  testpc::calls.push_back({port, handle, kind == ComHandleKind::Socket});
  if (testpc::answer == 0) testpc::AttachLine(port);
  return testpc::answer;
}

// The test PC's UARTs are wired as the test's line says; its console is
// never a line.
int WireComIrq(int16_t, int16_t) { return 0; }
