// BCD fields of the clock chips, decoded only when they hold a value the
// field can have: digits 0-9 and the field's range (seconds and minutes
// 0-59, hours 0-23, day 1-31, month 1-12, year 0-99). Tens digits are
// masked to the bits each field uses (seconds and minutes 3, hours and
// day 2, month 1) before the check.
#ifndef BOARD_DEVICES_BCD_H_
#define BOARD_DEVICES_BCD_H_

#include <Uefi/UefiBaseType.h>

// Raw: day, month and year registers in this order. The outputs are
// stored only when all three are valid; FALSE, with a console message
// naming the field, otherwise.
BOOLEAN BcdDecodeDate(CONST UINT8 *Raw, UINT8 *Day, UINT8 *Month, UINT8 *Year);

// Raw: seconds, minutes and hours registers in this order; as above.
BOOLEAN BcdDecodeTime(CONST UINT8 *Raw, UINT8 *Seconds, UINT8 *Minutes, UINT8 *Hours);

#endif  // BOARD_DEVICES_BCD_H_
