// Handle and open-object tables: 32 handles and 32 + 1 object records per
// device, kept outside the device record.
#include "KvfsObject.h"

#include <Library/BoardDevicesLib.h>
#include "KvfsBlockMg.h"
#include "KvfsMount.h"
#include "KvfsPageCache.h"
#include "KvfsState.h"

KvfsHandle *kvfs_HandleTable(UINT32 DevNum) {
  KVFS_LIB_STATE *State = kvfs_State();
  // Gives NULL when the library state is missing or the device number is out of range.
  return State != NULL && DevNum < KVFS_MAX_DEVICES ? State->astHandles[DevNum] : NULL;
}

KvfsObject *kvfs_ObjectTable(UINT32 DevNum) {
  KVFS_LIB_STATE *State = kvfs_State();
  return State != NULL && DevNum < KVFS_MAX_DEVICES ? State->astObjects[DevNum] : NULL;
}

static BOOLEAN DeviceMounted(UINT32 DevNum) {
  KVFS_DEVICE *table = kvfs_GetDeviceTable();
  return table != NULL && DevNum < KVFS_MAX_DEVICES && table[DevNum].ucInUse && table[DevNum].ucMounted;
}

// Decodes a handle number as built by the open code, with the device in the high 16 bits and the
// slot in the low 16. Gives NULL for a negative number, an index past the table, a device that is
// not mounted, or a free slot.
KvfsHandle *kvfs_GetHandle(INT32 HandleNum) {
  if (HandleNum < 0) return NULL;
  UINT32 devNum = (UINT32)HandleNum >> 16;
  UINT32 index = (UINT32)HandleNum & 0xFFFF;
  if (index >= KVFS_HANDLES_PER_DEVICE || !DeviceMounted(devNum)) return NULL;
  KvfsHandle *handle = &kvfs_HandleTable(devNum)[index];
  return (handle->ulFlags & KVFS_HANDLE_IN_USE) ? handle : NULL;
}

// Takes the first free record with index in [First, Last), under the device lock. The record is
// zeroed, its IDs are set to KVFS_NO_OBJECT_ID, and a device hold is taken that kvfs_PutObject
// later releases.
static KvfsObject *TakeRecord(KVFS_DEVICE *Dev, UINT32 First, UINT32 Last) {
  KvfsObject *objects = Dev == NULL ? NULL : kvfs_ObjectTable(Dev->usDevNum);
  if (objects == NULL) return NULL;
  kvfs_DeviceLock(Dev);
  KvfsObject *found = NULL;
  for (UINT32 i = First; i < Last && found == NULL; i++) {
    KvfsObject *obj = &objects[i];
    if (obj->ucInUse) continue;
    kvfs_MemSet(obj, sizeof(*obj), 0);
    obj->ucInUse = 1;
    obj->ulObjectID = KVFS_NO_OBJECT_ID;
    obj->ulFatherID = KVFS_NO_OBJECT_ID;
    obj->pDev = kvfs_GetDevice(Dev->usDevNum);  // the record holds the device
    found = obj;
  }
  kvfs_DeviceUnLock(Dev);
  return found;
}

// Hands out every record but the last, which is kept for the reserved-object hook.
KvfsObject *kvfs_GetObject(KVFS_DEVICE *Dev) { return TakeRecord(Dev, 0, KVFS_OBJECTS_PER_DEVICE - 1); }

KvfsObject *kvfs_GetRemainObject(KVFS_DEVICE *Dev) {
  return TakeRecord(Dev, KVFS_OBJECTS_PER_DEVICE - 1, KVFS_OBJECTS_PER_DEVICE);
}

VOID kvfs_PutObject(KvfsObject *Object) {
  // A record that is already free is ignored, so a second put does nothing.
  if (Object == NULL || !Object->ucInUse) return;
  KVFS_DEVICE *dev = Object->pDev;
  if (Object->pName != NULL) kvfs_Free(dev, Object->pName);
  kvfs_ReleaseDevice(dev);
  kvfs_MemSet(Object, sizeof(*Object), 0);
}

VOID kvfs_PutHandle(KvfsHandle *Handle) {
  if (Handle != NULL) kvfs_MemSet(Handle, sizeof(*Handle), 0);
}

UINT32 kvfs_ObjectsInUse(UINT32 DevNum) {
  KvfsObject *objects = kvfs_ObjectTable(DevNum);
  UINT32 count = 0;
  for (UINT32 i = 0; objects != NULL && i < KVFS_OBJECTS_PER_DEVICE; i++) {
    count += objects[i].ucInUse ? 1 : 0;
  }
  return count;
}

UINT32 kvfs_HandlesInUse(UINT32 DevNum) {
  KvfsHandle *handles = kvfs_HandleTable(DevNum);
  UINT32 count = 0;
  for (UINT32 i = 0; handles != NULL && i < KVFS_HANDLES_PER_DEVICE; i++) {
    count += (handles[i].ulFlags & KVFS_HANDLE_IN_USE) ? 1 : 0;
  }
  return count;
}

// An ID an open object holds must not be handed out again: a file being
// created, or one whose node recovery dropped, still answers to it.
static BOOLEAN OpenObjectUsesId(KVFS_DEVICE *Dev, UINT32 Id) {
  KvfsObject *objects = Dev == NULL ? NULL : kvfs_ObjectTable(Dev->usDevNum);
  if (objects == NULL) return FALSE;
  for (UINT32 i = 0; i < KVFS_OBJECTS_PER_DEVICE; i++) {
    KvfsObject *obj = &objects[i];
    // Matching on the father ID as well keeps a directory's ID held while a child of it is open.
    if (obj->ucInUse && (obj->ulObjectID == Id || obj->ulFatherID == Id)) return TRUE;
  }
  return FALSE;
}

// Internal writers (the bad block table) hold the reserved record while
// they write, so that their object ID counts as in use.
static BOOLEAN ReservedObjectHook(KVFS_DEVICE *Dev, BOOLEAN Take, UINT32 Type, UINT32 FatherID, UINT32 ObjectID) {
  KvfsObject *objects = Dev == NULL ? NULL : kvfs_ObjectTable(Dev->usDevNum);
  if (objects == NULL) return FALSE;
  KvfsObject *reserved = &objects[KVFS_OBJECTS_PER_DEVICE - 1];
  if (!Take) {
    if (reserved->ucInUse && reserved->ulObjectID == ObjectID && reserved->ulType == Type) kvfs_PutObject(reserved);
    return TRUE;
  }
  if (kvfs_GetRemainObject(Dev) == NULL) return FALSE;
  reserved->ulType = Type;
  reserved->ulFatherID = FatherID;
  reserved->ulObjectID = ObjectID;
  reserved->openSucc = 1;
  return TRUE;
}

static KVFS_STATUS DirNameHook(KVFS_DEVICE *Dev, KVFS_BLOCK_NODE *Node, CONST UINT8 *Header, UINT32 Set) {
  (VOID)Set;
  if (Node == NULL || Header == NULL) return KVFS_ERR_PARAM;
  UINT32 length = KvfsGet32(Header + KVFS_HEADER_NAME_LEN_OFFSET);
  // Clamping to KVFS_NAME_MAX + 1 keeps a bad stored length from passing through as a large value.
  if (length > KVFS_NAME_MAX) length = KVFS_NAME_MAX + 1;  // refused below
  return kvfs_UpdateDirNameBuffer(Dev, Node, (CONST CHAR8 *)Header + KVFS_HEADER_NAME_OFFSET, length);
}

static BOOLEAN IsLeapYear(UINT32 Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

// Turns the RTC reading, taken as a year counted from 2000, into seconds since 1970. It gives 0
// when the clock read fails or the month or day is out of range. For month 3 of a leap year, the
// table gives 59 days and one leap day is added, so day 1 adds 60 days to the whole-year count.
UINT32 kvfs_Now(VOID) {
  static CONST UINT16 kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  BOARD_RTC_TIME time;
  if (RtcReadTime(&time) != EFI_SUCCESS || time.ucMonth < 1 || time.ucMonth > 12 || time.ucDay < 1) return 0;
  UINT32 year = 2000 + time.ucYear;
  UINT32 days = 0;
  for (UINT32 y = 1970; y < year; y++) days += IsLeapYear(y) ? 366 : 365;
  days += kDaysBeforeMonth[time.ucMonth - 1] + (time.ucMonth > 2 && IsLeapYear(year) ? 1 : 0) + time.ucDay - 1;
  return ((days * 24 + time.ucHour) * 60 + time.ucMinute) * 60 + time.ucSecond;
}

VOID kvfs_ObjectsInit(VOID) {
  gKvfsOpenObjectUsesIdHook = OpenObjectUsesId;
  gKvfsReservedObjectHook = ReservedObjectHook;
  gKvfsUpdateDirNameHook = DirNameHook;
  // A time hook set before this call is kept, so only a missing one is filled with the RTC clock.
  if (gKvfsNowHook == NULL) gKvfsNowHook = kvfs_Now;
}

UINT32 kvfs_ObjectTime(VOID) { return gKvfsNowHook != NULL ? gKvfsNowHook() : 0; }

// Zeroes both tables outright without freeing names or releasing device holds.
VOID kvfs_ForgetObjects(VOID) {
  KVFS_LIB_STATE *State = kvfs_State();
  if (State == NULL) return;
  kvfs_MemSet(State->astHandles, sizeof(State->astHandles), 0);
  kvfs_MemSet(State->astObjects, sizeof(State->astObjects), 0);
}

// Closes every in-use handle and then releases every record, the reserved one included. It flushes
// the page buffers if the device is mounted, frees the directory name slabs and unmounts. A flush
// error is returned in place of the unmount status.
KVFS_STATUS kvfs_UnmountObjects(KVFS_DEVICE *Dev) {
  if (Dev == NULL || !Dev->ucInUse || Dev->usDevNum >= KVFS_MAX_DEVICES) return KVFS_ERR_PARAM;
  UINT32 devNum = Dev->usDevNum;
  KvfsHandle *handles = kvfs_HandleTable(devNum);
  KvfsObject *objects = kvfs_ObjectTable(devNum);
  if (handles == NULL || objects == NULL) return KVFS_ERR_PARAM;
  for (UINT32 i = 0; i < KVFS_HANDLES_PER_DEVICE; i++) {
    if (handles[i].ulFlags & KVFS_HANDLE_IN_USE) kvfs_close((INT32)((devNum << 16) | i));
  }
  for (UINT32 i = 0; i < KVFS_OBJECTS_PER_DEVICE; i++) kvfs_PutObject(&objects[i]);
  // The flush may still rebuild a directory header from its name record.
  KVFS_STATUS flushed = Dev->ucMounted ? kvfs_FlushAllPageBuf(Dev, 0) : KVFS_OK;
  kvfs_FreeDirNameSlabs(Dev);
  KVFS_STATUS status = kvfs_Unmount(Dev);
  return flushed != KVFS_OK ? flushed : status;
}
