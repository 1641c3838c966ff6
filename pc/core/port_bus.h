// The PC's I/O port bus and the emulated CPU's interrupt flag.
//
// Devices (one class per chip) answer reads and writes in their port range;
// the bus dispatches PortIn/PortOut by address under one device lock. Ports
// no device claims read 0xFF and ignore writes, as on the ISA bus.
//
// The interrupt flag is a lock: CLI (DisableInterrupts) takes it, STI
// (EnableInterrupts) releases it, and whoever delivers a hardware interrupt
// holds it while the installed handler runs. So "interrupts disabled" on the
// foreground really holds the receive interrupt off, and the handler never
// runs in the middle of the foreground's CLI section.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace pc {

class InterruptControllers;
class Uart16550;

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // Called with the device lock held.
  virtual uint8_t Read(uint16_t port) = 0;
  virtual void Write(uint16_t port, uint8_t value) = 0;
};

// Every device back at power-on values, no line on any COM port, the
// interrupt flag on (declared in host.h; the test PC's power-on). Every
// PortOut is passed to PortWriteObserver (host.h) when it is set.
void ResetDevices();

// --- Interrupt delivery -----------------------------------------------------

// Takes every hardware interrupt the controllers have ready and runs the
// handler of its vector (GetIntVec), holding the CPU lock; waits while the
// foreground has interrupts disabled. Does nothing on a thread that holds the
// lock itself (under CLI, or inside a handler). Returns how many ran.
int RunInterrupts();
// The controllers have an interrupt ready for the CPU.
bool InterruptReady();
// The calling thread's CPU state: it holds the interrupt flag (under CLI,
// or running a handler), it runs a handler, it polled a status register
// since it last left the port bus. Read through the functions below.
extern thread_local constinit bool tHoldsCpu;
extern thread_local constinit bool tInHandler;
extern thread_local constinit bool tStatusPolled;
// The calling thread runs an interrupt handler now.
inline bool InInterruptHandler() { return tInHandler; }
// The calling thread has interrupts disabled (CLI) or runs a handler.
inline bool InterruptsHeldHere() { return tHoldsCpu; }
// Called outside every lock on a thread that may take interrupts, after STI
// or a port write, whenever an interrupt is ready: the test PC runs it at
// once, the Linux PC wakes its serial I/O threads.
void SetInterruptReadyHook(std::function<void()> hook);

// --- Machine internals for the devices and the lines -------------------------

std::mutex& DeviceLock();
InterruptControllers& Pics();
// The UART of COM port 1 to 4; nullptr for another number.
Uart16550* ComUart(int port);
// Called with the device lock held wherever an interrupt request may have
// become ready (an IRQ line raised): the foreground's STI then asks the
// controllers instead of taking it for granted that none is ready.
void NoteInterruptMayBeReady();
// A UART status read keeps finding nothing: the foreground should block
// briefly on input once it has left the device lock.
void RequestIdle();
// A status register was polled: the foreground checks the host's pending
// end (Ctrl-Break, hang-up, terminate) once it has left the device lock.
inline void NoteStatusPoll() {
  if (!tHoldsCpu) tStatusPolled = true;
}

}  // namespace pc
