// Open and create: resolving a path to an object, filling it from its
// header, creating it under its directory, and the handle-level open.
#include "KvfsObject.h"

#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

#include "KvfsBadBlock.h"
#include "KvfsBlockMg.h"
#include "KvfsPageCache.h"

#define KVFS_SCRATCH_BYTES 512

// Picks the directory hash table and its bucket count for KVFS_TYPE_DIR; any other type gets the
// file table and the file bucket count.
static KVFS_NODE_LIST *TableOf(KVFS_DEVICE *Dev, UINT32 Type, UINT32 *Buckets) {
  *Buckets = Type == KVFS_TYPE_DIR ? KVFS_DIR_HASH_BUCKETS : KVFS_FILE_HASH_BUCKETS;
  return Type == KVFS_TYPE_DIR ? Dev->astDirHash : Dev->astFileHash;
}

// Scans every bucket of the type's table, not only one bucket for the sum. Nodes are first
// filtered by name sum and father ID, and each candidate's header is then read from flash so the
// stored name can be compared without regard to ASCII case. Returns the first match. A NULL result
// means either no match or a failed scratch allocation, and callers treat both as "not found".
KVFS_BLOCK_NODE *kvfs_FindNodeFromBucketByName(KVFS_DEVICE *Dev, UINT32 Type, UINT32 FatherID, CONST CHAR8 *Name,
                                               UINT32 NameSum) {
  UINT8 *header = (UINT8 *)kvfs_Malloc(Dev, KVFS_SCRATCH_BYTES);
  if (header == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FindNodeFromBucketByName]:can't malloc memory? \n", 1, 2, 3, 4);
    return NULL;
  }
  UINT32 buckets = 0;
  KVFS_NODE_LIST *table = TableOf(Dev, Type, &buckets);
  KVFS_BLOCK_NODE *found = NULL;
  for (UINT32 b = 0; b < buckets && found == NULL; b++) {
    for (KVFS_BLOCK_NODE *n = table[b].pHead; n != NULL; n = n->pHashNext) {
      if (n->ulNameSum != NameSum || n->ulFatherID != FatherID) continue;
      // A damaged header (reported by the read) names nothing: the search
      // goes on, so that it never hides another object of the same sum.
      if (kvfs_pageRead(Dev, header, KVFS_OBJECT_HEADER_BYTES, 0, Type, 0, n) < KVFS_OBJECT_HEADER_BYTES) {
        KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FindNodeFromBucketByName]:can't read from flash? \n", 1, 2, 3, 4);
        continue;
      }
      // Ends the stored name within the scratch buffer, so a name that fills all KVFS_NAME_MAX
      // bytes, or leftover bytes, cannot run the compare past the name field. This needs
      // KVFS_SCRATCH_BYTES to be larger than KVFS_HEADER_NAME_OFFSET + KVFS_NAME_MAX.
      header[KVFS_HEADER_NAME_OFFSET + KVFS_NAME_MAX] = 0;
      if (kvfs_NameEqual((CONST CHAR8 *)header + KVFS_HEADER_NAME_OFFSET, Name, KVFS_NAME_MAX)) {
        found = n;
        break;
      }
    }
  }
  kvfs_Free(Dev, header);
  return found;
}

// Copies a component into Out (NUL-terminated) and checks its characters.
static KVFS_STATUS TakeComponent(CONST KvfsPathPart *Part, CHAR8 *Out) {
  // A longer component is cut to KVFS_NAME_BUF - 1 bytes without an error. The parser has already
  // trimmed trailing spaces and dots.
  UINT32 length = Part->ulLength < KVFS_NAME_BUF - 1 ? Part->ulLength : KVFS_NAME_BUF - 1;
  kvfs_MemCpy(Out, Part->pStart, length);
  Out[length] = 0;
  return kvfs_NameCheck(Out);
}

// Resolves a regulated path one component at a time. The first component is skipped, and lookups
// start under father ID 0. Each middle component must be an existing directory. The last component
// is looked up in the file or directory table chosen by Flags. For "/d/a/b.txt" the parts are d, a
// and b.txt (count 3); "a" is found as a directory under father 0, and its ID becomes the father
// used for b.txt. A missing last component still returns KVFS_OK, with *Exists FALSE and the name,
// sum and father filled in, so a create can follow.
KVFS_STATUS kvfs_FindObject(KvfsObject *Object, CONST CHAR8 *Path, UINT32 Flags, BOOLEAN *Exists) {
  KVFS_DEVICE *dev = Object->pDev;
  *Exists = FALSE;
  kvfs_RecoverBadBlock(dev);
  Object->ulType = (Flags & KVFS_O_DIR) ? KVFS_TYPE_DIR : KVFS_TYPE_FILE;
  // A second attempt starts afresh.
  if (Object->pName != NULL) kvfs_Free(dev, Object->pName);
  Object->pName = NULL;
  Object->pNode = NULL;
  KvfsPathPart parts[KVFS_MAX_COMPONENTS + 1];
  INT32 count = kvfs_PathParse(Path, parts, KVFS_MAX_COMPONENTS + 1);
  // The parser has already set gKvfsErrNo for a syntax error.
  if (count < 0) return KVFS_ERR_PATH_REGULATE;
  // Zero or one component names the root. pNode stays NULL here, and the open and stat code take
  // that as the mark of the root. For example, "./" parses to zero components.
  if (count <= 1) {
    Object->ulType = KVFS_TYPE_DIR;
    Object->ulFatherID = KVFS_ROOT_FATHER_ID;
    Object->ulObjectID = 0;
    Object->ulNameLen = 0;
    *Exists = TRUE;
    return KVFS_OK;
  }
  CHAR8 name[KVFS_NAME_BUF];
  UINT32 father = 0;
  for (INT32 i = 1; i < count - 1; i++) {
    if (TakeComponent(&parts[i], name) != KVFS_OK) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FindObject]:kvfs_NameCheck failed\n", 1, 2, 3, 4);
      return KVFS_ERR_NAME_CHAR;
    }
    // The sum is taken over the lowercased name, so the same name in any case gives the same sum
    // and matches the same node.
    kvfs_LowerCase(name);
    UINT32 sum = kvfs_NameSum(name, AsciiStrLen(name));
    KVFS_BLOCK_NODE *dir = kvfs_FindNodeFromBucketByName(dev, KVFS_TYPE_DIR, father, name, sum);
    if (dir == NULL) {
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FindObject]:can't find the directory node? fatherID=%x  name=%a  \n", father,
               name, 3, 4);
      // Unlike the last component, a missing middle directory is an error and not an "absent"
      // result.
      gKvfsErrNo = KVFS_ENO_DIR_NOT_FOUND;
      return KVFS_ERR_NOT_FOUND;
    }
    father = dir->ulObjectID;
  }
  if (TakeComponent(&parts[count - 1], name) != KVFS_OK) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FindObject]:kvfs_NameCheck failed\n", 1, 2, 3, 4);
    return KVFS_ERR_NAME_CHAR;
  }
  UINT32 length = AsciiStrLen(name);
  Object->pName = (CHAR8 *)kvfs_Malloc(dev, length + 1);
  if (Object->pName == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FindObject]:(ucName) malloc memory error\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_MEMORY;
    return KVFS_ERR_NO_MEMORY;
  }
  // The stored copy keeps the case as typed, and a create writes that case into the header. Only
  // the local buffer is lowercased for the sum and the lookup.
  kvfs_MemCpy(Object->pName, name, length + 1);
  kvfs_LowerCase(name);
  Object->ulNameLen = length;
  Object->ulNameSum = kvfs_NameSum(name, length);
  Object->ulFatherID = father;
  Object->ulFirstBlockPages = KvfsPagesPerBlock(dev) - 4;
  // Finding the node here is what makes *Exists TRUE for anything other than the root.
  KVFS_BLOCK_NODE *node = kvfs_FindNodeFromBucketByName(dev, Object->ulType, father, name, Object->ulNameSum);
  if (node != NULL) {
    Object->ulObjectID = node->ulObjectID;
    Object->pNode = node;
    *Exists = TRUE;
  }
  return KVFS_OK;
}

// Decodes the header words into the object. If the node carries a pending modify time later than
// the one on flash, that later time is shown instead.
static VOID TakeHeaderFields(KvfsObject *Object, CONST UINT8 *Header) {
  Object->ulTypeWord = KvfsGet32(Header + KVFS_HDR_OFF_TYPE);
  Object->ulCreateTime = KvfsGet32(Header + KVFS_HDR_OFF_CTIME);
  Object->ulModifyTime = KvfsGet32(Header + KVFS_HDR_OFF_MTIME);
  if (Object->pNode != NULL && Object->pNode->ulPendingMtime > Object->ulModifyTime) {
    Object->ulModifyTime = Object->pNode->ulPendingMtime;
  }
  Object->ulAccessTime = KvfsGet32(Header + KVFS_HDR_OFF_ATIME);
  Object->ulAttributes = KvfsGet32(Header + KVFS_HDR_OFF_ATTR);
}

// Needs pNode set. If the scratch allocation fails, read stays 0 and the call takes the same
// header-error path as a short read. openSucc is set only after the header was read in full.
KVFS_STATUS kvfs_FillObject(KvfsObject *Object) {
  KVFS_DEVICE *dev = Object->pDev;
  UINT8 *header = (UINT8 *)kvfs_Malloc(dev, KVFS_SCRATCH_BYTES);
  UINT32 read = 0;
  if (header != NULL) read = kvfs_pageRead(dev, header, KVFS_OBJECT_HEADER_BYTES, 0, Object->ulType, 0, Object->pNode);
  if (read < KVFS_OBJECT_HEADER_BYTES) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_FillObject]:can't read file info data ???\n", 1, 2, 3, 4);
    kvfs_Free(dev, header);
    return KVFS_ERR_OBJ_HEADER;
  }
  TakeHeaderFields(Object, header);
  kvfs_Free(dev, header);
  Object->openSucc = 1;
  return KVFS_OK;
}

// Has three outcomes. The root opens without any header read. An existing object is filled from
// its header and then checked against its read-only attribute. A missing object is created only
// when KVFS_O_CREAT is set, and otherwise gives KVFS_ERR_OBJ_MISSING.
KVFS_STATUS kvfs_OpenObject(KvfsObject *Object, CONST CHAR8 *Path, UINT32 Flags, UINT32 Mode) {
  BOOLEAN exists = FALSE;
  Object->ulMode = Mode;
  if (kvfs_FindObject(Object, Path, Flags, &exists) != KVFS_OK) {
    KVFS_LOG(KVFS_LOG_ERROR, " [kvfs_OpenObject]:kvfs_FindObject error ?\n", 1, 2, 3, 4);
    return KVFS_ERR_OBJ_LOOKUP;
  }
  if (exists) {
    if (Object->pNode == NULL) {
      Object->openSucc = 1;
      return KVFS_OK;
    }
    if (kvfs_FillObject(Object) != KVFS_OK) {
      KVFS_LOG(KVFS_LOG_ERROR, " [kvfs_OpenObject]: fill object error ?\n", 1, 2, 3, 4);
      return KVFS_ERR_OBJ_FILL;
    }
    // The refusal comes after the fill, so the record already holds the header fields. The caller
    // releases the record on any error.
    if ((Object->ulAttributes & KVFS_ATTR_RDONLY) && (Flags & (KVFS_O_WRONLY | KVFS_O_RDWR | KVFS_O_TRUNC))) {
      gKvfsErrNo = KVFS_ENO_ACCESS;
      return KVFS_ERR_RDONLY;
    }
    return KVFS_OK;
  }
  if (Flags & KVFS_O_CREAT) {
    KVFS_STATUS status = kvfs_CreateObjectUnder(Object);
    // Every create failure is returned as KVFS_ERR_OBJ_CREATE. Only the out-of-space case also
    // prints a console message.
    if (status == KVFS_ERR_NO_ERASED) DebugPrint(DEBUG_ERROR, "Insufficient space, please check!\n");
    if (status != KVFS_OK) {
      KVFS_LOG(KVFS_LOG_ERROR, " [kvfs_OpenObject]:creat object error ?\n", 1, 2, 3, 4);
      return KVFS_ERR_OBJ_CREATE;
    }
    return KVFS_OK;
  }
  KVFS_LOG(KVFS_LOG_ERROR, " [kvfs_OpenObject]:oflag (0x%x)is not right!\r\n", Flags, 2, 3, 4);
  return KVFS_ERR_OBJ_MISSING;
}

// Needs a prior kvfs_FindObject that found nothing of this type, so that pName, ulNameLen,
// ulNameSum and ulFatherID are set. A file and a directory may not share a name under one father,
// so the other type's table is searched first. After that come the name length check, ID
// allocation and a space check. The header is then built and written, and the node that the write
// produced is looked up.
KVFS_STATUS kvfs_CreateObjectUnder(KvfsObject *Object) {
  KVFS_DEVICE *dev = Object->pDev;
  UINT32 otherType = Object->ulType == KVFS_TYPE_DIR ? KVFS_TYPE_FILE : KVFS_TYPE_DIR;
  CHAR8 lower[KVFS_NAME_BUF];
  UINT32 copy = Object->ulNameLen < KVFS_NAME_BUF - 1 ? Object->ulNameLen : KVFS_NAME_BUF - 1;
  kvfs_MemCpy(lower, Object->pName, copy);
  lower[copy] = 0;
  kvfs_LowerCase(lower);
  KVFS_BLOCK_NODE *other = kvfs_FindNodeFromBucketByName(dev, otherType, Object->ulFatherID, lower, Object->ulNameSum);
  if (other != NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CreateObjectUnder]:have same name file!node:0x%x\r\n", other, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_EXISTS;
    return KVFS_ERR_OBJ_OTHER_TYPE;
  }
  // Names longer than KVFS_NAME_MAX are refused. This check comes after the conflict lookup, which
  // compares at most KVFS_NAME_MAX characters.
  if (Object->ulNameLen >= KVFS_NAME_MAX + 1) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CreateObjectUnder]:invalid file name length %d ?\n", Object->ulNameLen, 2, 3,
             4);
    return KVFS_ERR_OBJ_NAME_LONG;
  }
  UINT32 id = kvfs_AllocObjectID(dev);
  // The create fails when fewer than KVFS_RESERVED_ERASED erased blocks remain. For example, with
  // a reserve of 3, a count of 2 is refused and a count of 3 is allowed.
  if (id == KVFS_NO_OBJECT_ID || dev->ulErasedCount <= KVFS_RESERVED_ERASED - 1) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CreateObjectUnder]:insufficient block in create obj\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_SPACE;
    return KVFS_ERR_NO_ERASED;
  }
  UINT8 *header = (UINT8 *)kvfs_Malloc(dev, KVFS_SCRATCH_BYTES);
  if (header == NULL) {
    gKvfsErrNo = KVFS_ENO_NO_MEMORY;
    return KVFS_ERR_NO_MEMORY;
  }
  // Zero fill leaves the access time and attributes at zero in the new header.
  kvfs_MemSet(header, KVFS_SCRATCH_BYTES, 0);
  UINT32 now = kvfs_ObjectTime();
  KvfsPut32(header + KVFS_HDR_OFF_TYPE, Object->ulType == KVFS_TYPE_DIR ? KVFS_HDR_TYPE_DIR : KVFS_HDR_TYPE_FILE);
  KvfsPut32(header + KVFS_HDR_OFF_CTIME, now);
  KvfsPut32(header + KVFS_HDR_OFF_MTIME, now);
  KvfsPut32(header + KVFS_HEADER_NAME_LEN_OFFSET, Object->ulNameLen);
  kvfs_MemCpy(header + KVFS_HEADER_NAME_OFFSET, Object->pName, Object->ulNameLen);
  Object->ulObjectID = id;  // held from here: no other create takes it
  UINT32 written = kvfs_pageWrite(dev, Object, header, KVFS_OBJECT_HEADER_BYTES, 0, 0, Object->ulType,
                                  Object->ulFatherID, id, 1, 1);
  if (written != KVFS_OBJECT_HEADER_BYTES) {
    kvfs_Free(dev, header);
    // Clearing the ID gives it back, because an open record's ID is what keeps the allocator from
    // handing it out again.
    Object->ulObjectID = KVFS_NO_OBJECT_ID;
    return KVFS_FAIL;
  }
  // pNode is still NULL at this point, so no pending modify time is consulted. The fields come
  // straight from the header just written.
  TakeHeaderFields(Object, header);
  kvfs_Free(dev, header);
  // The write is expected to have added a node for the new ID, and it is looked up by father and
  // ID instead of by name.
  KVFS_BLOCK_NODE *node = kvfs_FindNode(dev, Object->ulType, Object->ulFatherID, id);
  if (node == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_CreateObjectUnder]:Can't find the node in the tree ?\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NODE_NOT_FOUND;
    return KVFS_ERR_NOT_FOUND;
  }
  if (Object->ulType == KVFS_TYPE_FILE) node->ulSize = 0;
  Object->pNode = node;
  kvfs_RecoverBadBlock(dev);
  Object->openSucc = 1;
  return KVFS_OK;
}

// The two kvfs_open messages print the path with "%s", a wide string: they
// get a wide copy rather than the narrow path itself.
static CONST CHAR16 *WidePath(CONST CHAR8 *Path, CHAR16 *Wide) {
  UINTN i = 0;
  // Copies at most KVFS_PATH_BUF - 1 bytes, widening each byte with no conversion, so Wide must
  // hold KVFS_PATH_BUF characters.
  for (; i < KVFS_PATH_BUF - 1 && Path[i] != 0; i++) Wide[i] = (CHAR16)(UINT8)Path[i];
  Wide[i] = 0;
  return Wide;
}

// Takes the first free handle of the device; -1 when none is free.
static INT32 FreeHandleIndex(UINT32 DevNum) {
  KvfsHandle *table = kvfs_HandleTable(DevNum);
  for (UINT32 i = 0; i < KVFS_HANDLES_PER_DEVICE; i++) {
    if (!(table[i].ulFlags & KVFS_HANDLE_IN_USE)) return (INT32)i;
  }
  return -1;
}

// Runs with the device lock held by kvfs_open. It takes a fresh object record and opens the path
// into it, then reserves a free handle slot. Other handles on the same object are checked for
// exclusivity and sharing. The returned number has the device in its high 16 bits and the slot
// index in its low 16, so device 1 with slot 5 gives 0x10005. This is the form kvfs_GetHandle
// decodes.
static INT32 OpenOnDevice(KVFS_DEVICE *Dev, CONST CHAR8 *Path, UINT32 Flags, UINT32 Mode) {
  UINT32 devNum = Dev->usDevNum;
  KvfsObject *obj = kvfs_GetObject(Dev);
  if (obj == NULL) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_open]:get obj error\n", 1, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_OBJECT;
    return -1;
  }
  // Every failure below gives back the record, its name copy and its hold
  // on the device.
  CHAR8 path[KVFS_PATH_BUF];
  // A NULL path becomes "./", which parses to no components and so opens the root.
  if (kvfs_RegulatePath(Path != NULL ? Path : "./", path) != KVFS_OK) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_open] %d:get  absolutePath error\n", __LINE__, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_PATH_REGULATE;
    kvfs_PutObject(obj);
    return -1;
  }
  KVFS_STATUS status = kvfs_OpenObject(obj, path, Flags, Mode);
  if (status != KVFS_OK) {
    // Only a plain open, without create or directory flags, gets a second try as a directory. This
    // lets a directory path open without KVFS_O_DIR.
    if (Flags & (KVFS_O_CREAT | KVFS_O_DIR)) {
      KVFS_LOG(KVFS_LOG_ERROR, "Open object.......................................failed\n", 1, 2, 3, 4);
      kvfs_PutObject(obj);
      return -1;
    }
    status = kvfs_OpenObject(obj, path, Flags | KVFS_O_DIR, Mode);
    if (status != KVFS_OK) {
      KVFS_LOG(KVFS_LOG_ERROR, "open object error, status %x, errNo %x\n", status, gKvfsErrNo, 3, 4);
      kvfs_PutObject(obj);
      return -1;
    }
  }
  // After a successful open, only the root has no node, so create-only mode refuses the root.
  if ((Mode & KVFS_US_CREATONLY) && obj->pNode == NULL) {
    gKvfsErrNo = KVFS_ENO_ACCESS;
    kvfs_PutObject(obj);
    return -1;
  }
  INT32 index = FreeHandleIndex(devNum);
  if (index < 0) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_open]:get handle error!handle:0x%x\r\n", index, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_BAD_HANDLE;
    kvfs_PutObject(obj);
    return -1;
  }
  KvfsHandle *table = kvfs_HandleTable(devNum);
  KvfsObject *shared = NULL;
  for (UINT32 i = 0; i < KVFS_HANDLES_PER_DEVICE; i++) {
    KvfsHandle *h = &table[i];
    if (!(h->ulFlags & KVFS_HANDLE_IN_USE) || h->pObject == NULL) continue;
    // Handles are matched on father and object ID. The root always matches the root, because it
    // has father KVFS_ROOT_FATHER_ID and ID 0.
    if (h->pObject->ulFatherID != obj->ulFatherID || h->pObject->ulObjectID != obj->ulObjectID) continue;
    // Exclusivity on either side refuses the open. Otherwise the scan runs to the end, so the
    // record of the last matching handle is the one shared.
    if ((Flags & KVFS_O_EXCL) || (h->ulFlags & KVFS_HANDLE_EXCL)) {
      CHAR16 wide[KVFS_PATH_BUF];
      KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_open]:open file  %s denied\n", WidePath(path, wide), 2, 3, 4);
      gKvfsErrNo = KVFS_ENO_ACCESS;
      kvfs_PutObject(obj);
      return -1;
    }
    shared = h->pObject;
  }
  if (shared != NULL) {
    // The fresh record goes back together with its device hold. The shared record keeps its own
    // hold.
    kvfs_PutObject(obj);
    obj = shared;
    KVFS_LOG(KVFS_LOG_TRACE, "[kvfs_open]:there is a same obj already, obj is  0x%x ?\n", obj, 2, 3, 4);
  }
  // useCount counts the handles that point at this record.
  obj->useCount++;
  KvfsHandle *handle = &table[index];
  kvfs_PutHandle(handle);
  handle->pObject = obj;
  handle->ulFlags = KVFS_HANDLE_IN_USE;
  // A handle with neither write flag is read-only.
  if (!(Flags & (KVFS_O_WRONLY | KVFS_O_RDWR))) handle->ulFlags |= KVFS_HANDLE_RDONLY;
  if (Flags & KVFS_O_WRONLY) handle->ulFlags |= KVFS_HANDLE_WRONLY;
  if (Flags & KVFS_O_APPEND) handle->ulFlags |= KVFS_HANDLE_APPEND;
  if (Flags & KVFS_O_EXCL) handle->ulFlags |= KVFS_HANDLE_EXCL;
  // A directory has nothing to truncate: a create-only directory open
  // (which asks for truncation) must not fail on it.
  BOOLEAN truncate = (Flags & KVFS_O_TRUNC) && obj->ulType == KVFS_TYPE_FILE &&
                     (!(handle->ulFlags & KVFS_HANDLE_RDONLY) || (Mode & KVFS_US_CREATONLY));
  // The undo mirrors the setup. The count drops, the record is released only if no other handle
  // still uses it, and the handle slot is cleared.
  if (truncate && kvfs_TruncateObject(obj, 0) != KVFS_OK) {
    obj->useCount--;
    if (obj->useCount == 0) kvfs_PutObject(obj);
    kvfs_PutHandle(handle);
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_open]:Truncate object 0x%x error\n", obj, 2, 3, 4);
    CHAR16 wide[KVFS_PATH_BUF];
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_open]:open  file directory %s   error\n", WidePath(path, wide), 2, 3, 4);
    return -1;
  }
  return (INT32)((devNum << 16) | (UINT32)index);
}

// Installs the object hooks on every call. It then checks that the device exists and is mounted,
// and runs the whole open under the device lock. The device is released on the error path too.
INT32 kvfs_open(CONST CHAR8 *Path, UINT32 Flags, UINT32 Mode, UINT32 DevNum) {
  kvfs_ObjectsInit();
  KVFS_DEVICE *dev = kvfs_GetDevice(DevNum);
  if (dev == NULL || !dev->ucMounted) {
    KVFS_LOG(KVFS_LOG_ERROR, "[kvfs_open]:can't get device,device number is %d \n", DevNum, 2, 3, 4);
    gKvfsErrNo = KVFS_ENO_NO_DEVICE;
    kvfs_ReleaseDevice(dev);
    return -1;
  }
  kvfs_DeviceLock(dev);
  INT32 result = OpenOnDevice(dev, Path, Flags, Mode);
  kvfs_DeviceUnLock(dev);
  kvfs_ReleaseDevice(dev);  // the object record holds its own use
  return result;
}
