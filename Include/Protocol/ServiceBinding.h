// The service binding shape shared by the network stacks: a driver that
// serves several users hands each one a child handle carrying its own
// protocol instance.
#ifndef PROTOCOL_SERVICE_BINDING_H_
#define PROTOCOL_SERVICE_BINDING_H_

#include <Uefi/UefiBaseType.h>

typedef struct EFI_SERVICE_BINDING_PROTOCOL EFI_SERVICE_BINDING_PROTOCOL;

// *ChildHandle NULL: a new handle is created; otherwise the child's
// protocol is installed on the given handle.
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_CREATE_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                             EFI_HANDLE *ChildHandle);
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_DESTROY_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                              EFI_HANDLE ChildHandle);

struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_SERVICE_BINDING_CREATE_CHILD CreateChild;
  EFI_SERVICE_BINDING_DESTROY_CHILD DestroyChild;
};

#endif  // PROTOCOL_SERVICE_BINDING_H_
