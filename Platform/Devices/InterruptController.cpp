/*
 * Backs the interrupt controller protocol with static functions that recover their C++ object from
 * the protocol pointer. They keep a handler and an enable flag per source, and log each accepted
 * call with its virtual time. Raise is the device side: it runs the handler only for an enabled
 * source that has one. It also counts the end-of-interrupt calls owed for each delivery.
 */
#include "Devices/InterruptController.h"

namespace sim {

InterruptController::InterruptController(VirtualClock &clock) : clock_(clock) {
  instance_.protocol.RegisterInterruptSource = Register;
  instance_.protocol.EnableInterruptSource = Enable;
  instance_.protocol.DisableInterruptSource = Disable;
  instance_.protocol.GetInterruptSourceState = State;
  instance_.protocol.EndOfInterrupt = EndOfInterrupt;
  // From casts the protocol pointer back to Instance, which relies on protocol being Instance's
  // first member. Copying is deleted, so this owner pointer keeps pointing at the right object.
  instance_.owner = this;
}

InterruptController *InterruptController::From(INTERRUPT_CONTROLLER_PROTOCOL *This) {
  return reinterpret_cast<Instance *>(This)->owner;
}

void InterruptController::Record(const char *operation, uint32_t source) {
  calls_.push_back(Call{operation, source, clock_.NowNs()});
}

EFI_STATUS EFIAPI InterruptController::Register(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source,
                                                INTERRUPT_HANDLER Handler) {
  InterruptController *self = From(This);
  // An out-of-range source is rejected before Record, so it leaves no entry in the call log.
  if (Source >= kSources) return EFI_UNSUPPORTED;
  self->Record(Handler != nullptr ? "register" : "unregister", uint32_t(Source));
  if (Handler == nullptr) {
    self->handlers_.erase(uint32_t(Source));
    return EFI_SUCCESS;
  }
  // A second handler for the same source is refused and the first one is kept; the attempt is
  // still logged.
  if (self->handlers_.count(uint32_t(Source)) != 0) return EFI_ALREADY_STARTED;
  self->handlers_[uint32_t(Source)] = Handler;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InterruptController::Enable(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source) {
  InterruptController *self = From(This);
  if (Source >= kSources) return EFI_UNSUPPORTED;
  self->Record("enable", uint32_t(Source));
  self->enabled_[uint32_t(Source)] = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InterruptController::Disable(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source) {
  InterruptController *self = From(This);
  if (Source >= kSources) return EFI_UNSUPPORTED;
  self->Record("disable", uint32_t(Source));
  self->enabled_[uint32_t(Source)] = false;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InterruptController::State(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source,
                                             BOOLEAN *Enabled) {
  InterruptController *self = From(This);
  // Unlike the other calls, this one reports EFI_INVALID_PARAMETER for a bad source, and also for
  // a null output pointer; neither case is logged.
  if (Source >= kSources || Enabled == nullptr) return EFI_INVALID_PARAMETER;
  self->Record("state", uint32_t(Source));
  *Enabled = self->Enabled(uint32_t(Source)) ? TRUE : FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InterruptController::EndOfInterrupt(INTERRUPT_CONTROLLER_PROTOCOL *This, INTERRUPT_SOURCE Source) {
  InterruptController *self = From(This);
  if (Source >= kSources) return EFI_UNSUPPORTED;
  self->Record("eoi", uint32_t(Source));
  // Surplus end-of-interrupt calls are logged but never push the owed count below zero.
  if (self->outstandingEoi_ > 0) --self->outstandingEoi_;
  return EFI_SUCCESS;
}

bool InterruptController::Enabled(uint32_t source) const {
  auto it = enabled_.find(source);
  return it != enabled_.end() && it->second;
}

bool InterruptController::HasHandler(uint32_t source) const { return handlers_.count(source) != 0; }

bool InterruptController::Raise(uint32_t source) {
  auto it = handlers_.find(source);
  // A source that lacks either the enable flag or a handler counts as masked.
  if (!Enabled(source) || it == handlers_.end()) {
    ++masked_;
    return false;
  }
  ++delivered_;
  // The owed count is raised before the handler runs, so an EndOfInterrupt made by the handler
  // itself finds it to cancel.
  ++outstandingEoi_;
  it->second(source, nullptr);
  return true;
}

}  // namespace sim
