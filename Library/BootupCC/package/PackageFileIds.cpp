/*
 * Builds member ids by masking each global's code with PACKAGE_CODE_MASK and ORing in that member
 * kind's base.
 */
#include <Library/BootupCCLib.h>

#include <Package/PackageFormat.h>


UINT32 PackageRpsFileId(VOID) { return PACKAGE_RPS_ID_BASE | (gRpsFileId & PACKAGE_CODE_MASK); }

UINT32 PackageBoardTypeFileId(VOID) {
  return PACKAGE_BOARD_TYPE_ID_BASE | (gBoardTypeFileId & PACKAGE_CODE_MASK);
}
