// A protocol interface handed to the firmware together with the host
// object that serves it: the firmware passes the interface pointer back as
// This, and the thunks find their object from it.
#pragma once

#include <type_traits>

namespace sim {

template <class Interface, class Owner>
struct Bound {
  Interface iface;  // first: its address is the record's
  Owner *owner;

  static Owner *From(const void *self) { return reinterpret_cast<const Bound *>(self)->owner; }
};

}  // namespace sim
