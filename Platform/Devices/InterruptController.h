// The platform's interrupt controller, published to the drivers as the
// interrupt controller protocol (Protocol/InterruptController.h). It keeps
// one handler and an enable bit per source, records every call the
// firmware makes, and delivers an interrupt a device raises to the source's
// handler when the source is enabled (a masked one is counted and dropped).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Core/VirtualClock.h"

#include <Protocol/InterruptController.h>

namespace sim {

class InterruptController {
 public:
  struct Call {
    std::string operation;  // "register", "unregister", "enable", "disable", "state", "eoi"
    uint32_t source;
    uint64_t timeNs;
  };

  explicit InterruptController(VirtualClock &clock);
  InterruptController(const InterruptController &) = delete;
  InterruptController &operator=(const InterruptController &) = delete;

  INTERRUPT_CONTROLLER_PROTOCOL *Interface() { return &instance_.protocol; }

  // A device raises Source: true when a handler ran.
  bool Raise(uint32_t source);

  bool Enabled(uint32_t source) const;
  bool HasHandler(uint32_t source) const;
  const std::vector<Call> &Calls() const { return calls_; }
  uint64_t Delivered() const { return delivered_; }
  uint64_t Masked() const { return masked_; }
  // End-of-interrupt calls still owed for delivered interrupts.
  uint64_t OutstandingEoi() const { return outstandingEoi_; }

 private:
  struct Instance {
    INTERRUPT_CONTROLLER_PROTOCOL protocol;
    InterruptController *owner;
  };
  static InterruptController *From(INTERRUPT_CONTROLLER_PROTOCOL *This);
  static EFI_STATUS EFIAPI Register(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source,
                                    INTERRUPT_HANDLER Handler);
  static EFI_STATUS EFIAPI Enable(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source);
  static EFI_STATUS EFIAPI Disable(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source);
  static EFI_STATUS EFIAPI State(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source, BOOLEAN *Enabled);
  static EFI_STATUS EFIAPI EndOfInterrupt(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source);
  void Record(const char *operation, uint32_t source);

  static constexpr uint32_t kSources = 128;

  VirtualClock &clock_;
  Instance instance_;
  std::map<uint32_t, INTERRUPT_HANDLER> handlers_;
  std::map<uint32_t, bool> enabled_;
  std::vector<Call> calls_;
  uint64_t delivered_ = 0;
  uint64_t masked_ = 0;
  uint64_t outstandingEoi_ = 0;
};

}  // namespace sim
