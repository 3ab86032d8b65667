// The ARM EABI's division-by-zero handlers. The compiler's helper library
// for Linux raises a signal in them; boot firmware has no signals, so the
// images bring their own, linked ahead of that library. As the EABI
// allows, the quotient of a division by zero is 0.
#include <Uefi/UefiBaseType.h>

extern "C" {

INT32 __aeabi_idiv0(INT32 Value) { return 0; }

INT64 __aeabi_ldiv0(INT64 Value) { return 0; }

}  // extern "C"
